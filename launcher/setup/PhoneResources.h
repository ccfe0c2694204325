#pragma once

// The phone programs the launcher carries inside itself and copies to the
// phone, by resource number:
//
//   201 capture server, SDK 19        203 input daemon (always)
//   202 capture server, SDK 21, 22    205 phone daemon (always)
//   204 capture server, SDK 23
//   206 capture server, SDK 24
//   207 capture server, SDK 25         208 companion service (always)
//
// The Linux capture server serves every level, so the five capture-server
// numbers hold the same bytes. Phones with an arm64 processor get the static
// arm64 builds instead (301 capture server, 303 input daemon, 305 phone
// daemon, 308 companion), 32-bit ARM phones the armeabi-v7a builds (401,
// 403, 405, 408); their capture server records with the phone's
// screenrecord and so serves every level from 21 on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavrin {

constexpr int RESOURCE_MIRROR_SDK19 = 201;
constexpr int RESOURCE_MIRROR_SDK21 = 202;
constexpr int RESOURCE_INPUT = 203;
constexpr int RESOURCE_MIRROR_SDK23 = 204;
constexpr int RESOURCE_DAEMON = 205;
constexpr int RESOURCE_MIRROR_SDK24 = 206;
constexpr int RESOURCE_MIRROR_SDK25 = 207;
constexpr int RESOURCE_COMPANION = 208;

constexpr int RESOURCE_MIRROR_ARM64 = 301;
constexpr int RESOURCE_INPUT_ARM64 = 303;
constexpr int RESOURCE_DAEMON_ARM64 = 305;
constexpr int RESOURCE_COMPANION_ARM64 = 308;

constexpr int RESOURCE_MIRROR_ARMHF = 401;
constexpr int RESOURCE_INPUT_ARMHF = 403;
constexpr int RESOURCE_DAEMON_ARMHF = 405;
constexpr int RESOURCE_COMPANION_ARMHF = 408;

constexpr const char* PHONE_MIRROR_PATH = "/data/local/tmp/tavrinmirror";
constexpr const char* PHONE_INPUT_PATH = "/data/local/tmp/tavrininput";
constexpr const char* PHONE_DAEMON_PATH = "/data/local/tmp/tavrindaemon";
constexpr const char* PHONE_COMPANION_PATH = "/data/local/tmp/tavrincompanion";
constexpr const char* PHONE_TMP_DIR = "/data/local/tmp";

// The capture server's resource for an SDK level, 0 for a level no build
// serves (20, 26 and above, an unreadable level).
int mirrorResourceForSdk(int sdk);

// What `getprop ro.product.cpu.abi` says: "arm64-v8a", "armeabi-v7a" and
// "x86_64" (the host builds) are served, anything else is not.
enum class PhoneAbi { Host, Arm64, Arm32, Unsupported };
PhoneAbi phoneAbiFromProperty(std::string_view property);

// The programs for a phone; none when no build serves it.
struct PhoneProgramSet {
  int mirror = 0;
  int input = 0;
  int daemon = 0;
  int companion = 0;
  bool operator==(const PhoneProgramSet&) const = default;
};
std::optional<PhoneProgramSet> phoneProgramsFor(PhoneAbi abi, int sdk);

// Where the bytes of a resource come from. The launcher reads its own;
// tests hand in programs of their own.
class ResourceSource {
 public:
  // The resource's bytes; empty when there is no such resource.
  virtual std::span<const uint8_t> find(int number) const = 0;

 protected:
  ~ResourceSource() = default;
};

// The programs embedded in this library when it was built.
const ResourceSource& embeddedPrograms();

}  // namespace tavrin
