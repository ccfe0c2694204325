/*
 * Maps a phone's reported ABI and SDK level to the resource numbers of the programs copied to it.
 * phoneAbiFromProperty trims the getprop answer and classifies it. phoneProgramsFor then picks the
 * fixed ARM builds for SDK 21 and up. For x86_64 it picks the per-SDK capture server from
 * mirrorResourceForSdk plus the shared input, daemon and companion numbers.
 */
#include "launcher/setup/PhoneResources.h"

namespace tavrin {

int mirrorResourceForSdk(int sdk) {
  switch (sdk) {
    case 19: return RESOURCE_MIRROR_SDK19;
    case 21:
    case 22: return RESOURCE_MIRROR_SDK21;
    case 23: return RESOURCE_MIRROR_SDK23;
    case 24: return RESOURCE_MIRROR_SDK24;
    case 25: return RESOURCE_MIRROR_SDK25;
    // 0 doubles as "no build", which phoneProgramsFor tests by truth value.
    default: return 0;
  }
}

PhoneAbi phoneAbiFromProperty(std::string_view property) {
  // The shell's answer ends in a line break (CR LF through some adb versions).
  while (!property.empty() && (property.back() == '\n' || property.back() == '\r' || property.back() == ' '))
    property.remove_suffix(1);
  // Only trailing whitespace is trimmed, so "arm64-v8a\r\n" matches but " arm64-v8a" does not.
  if (property == "arm64-v8a") return PhoneAbi::Arm64;
  if (property == "armeabi-v7a") return PhoneAbi::Arm32;
  if (property == "x86_64") return PhoneAbi::Host;
  return PhoneAbi::Unsupported;
}

std::optional<PhoneProgramSet> phoneProgramsFor(PhoneAbi abi, int sdk) {
  switch (abi) {
    case PhoneAbi::Arm64:
      if (sdk < 21) return std::nullopt;  // no screenrecord before Android 5
      return PhoneProgramSet{RESOURCE_MIRROR_ARM64, RESOURCE_INPUT_ARM64, RESOURCE_DAEMON_ARM64,
                             RESOURCE_COMPANION_ARM64};
    case PhoneAbi::Arm32:
      if (sdk < 21) return std::nullopt;
      return PhoneProgramSet{RESOURCE_MIRROR_ARMHF, RESOURCE_INPUT_ARMHF, RESOURCE_DAEMON_ARMHF,
                             RESOURCE_COMPANION_ARMHF};
    case PhoneAbi::Host:
      // SDK 20 or 26 gets 0 here, so the x86_64 phone gets no set.
      if (int mirror = mirrorResourceForSdk(sdk))
        return PhoneProgramSet{mirror, RESOURCE_INPUT, RESOURCE_DAEMON, RESOURCE_COMPANION};
      return std::nullopt;
    // Falls through to the shared nullopt below.
    case PhoneAbi::Unsupported: break;
  }
  return std::nullopt;
}

}  // namespace tavrin
