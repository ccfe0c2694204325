// The companion app's service on TCP 9091 of the phone. The app serves it;
// the launcher only calls getDeviceInfo and getDpyOri. Field ids and the
// order of the operations are part of the wire contract: never renumber.
namespace cpp AppConnection

struct DeviceInfo {
  1: i32 nDpyWidth,
  2: i32 nDpyHeight,
}

service AppInfo {
  bool ping(),
  DeviceInfo getDeviceInfo(),
  // The video size travels in the same record.
  DeviceInfo getVideoInfo(),
  i32 getDpyOri(),
  bool hasPermanentMenuKey(),
}
