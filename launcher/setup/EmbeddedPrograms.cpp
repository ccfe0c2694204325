// The three phone programs, copied into this object by the assembler at build
// time. The build gives the assembler the programs' folder (-Wa,-I) and makes
// this object depend on the three files, so a rebuilt program is embedded
// again.
#include <cstdint>

#include "launcher/setup/PhoneResources.h"

#define TAVRIN_EMBED(symbol, file)                  \
  ".balign 16\n"                                    \
  ".hidden " #symbol "_start\n"                     \
  ".hidden " #symbol "_end\n"                       \
  #symbol "_start:\n"                               \
  ".incbin \"" file "\"\n"                          \
  #symbol "_end:\n"

__asm__(".pushsection .rodata.tavrin_phone_programs, \"a\", @progbits\n"  //
        TAVRIN_EMBED(tavrin_embedded_mirror, "tavrinmirror")              //
        TAVRIN_EMBED(tavrin_embedded_input, "tavrininput")                //
        TAVRIN_EMBED(tavrin_embedded_daemon, "tavrindaemon")              //
        ".popsection\n");

extern "C" {
extern const uint8_t tavrin_embedded_mirror_start[], tavrin_embedded_mirror_end[];
extern const uint8_t tavrin_embedded_input_start[], tavrin_embedded_input_end[];
extern const uint8_t tavrin_embedded_daemon_start[], tavrin_embedded_daemon_end[];
}

namespace tavrin {

namespace {

class EmbeddedPrograms : public ResourceSource {
 public:
  std::span<const uint8_t> find(int number) const override {
    switch (number) {
      case RESOURCE_MIRROR_SDK19:
      case RESOURCE_MIRROR_SDK21:
      case RESOURCE_MIRROR_SDK23:
      case RESOURCE_MIRROR_SDK24:
      case RESOURCE_MIRROR_SDK25:
        return {tavrin_embedded_mirror_start, tavrin_embedded_mirror_end};
      case RESOURCE_INPUT:
        return {tavrin_embedded_input_start, tavrin_embedded_input_end};
      case RESOURCE_DAEMON:
        return {tavrin_embedded_daemon_start, tavrin_embedded_daemon_end};
      default:
        return {};
    }
  }
};

}  // namespace

const ResourceSource& embeddedPrograms() {
  static const EmbeddedPrograms programs;
  return programs;
}

}  // namespace tavrin
