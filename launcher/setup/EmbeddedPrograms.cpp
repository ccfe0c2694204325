// The phone programs (host and, when built, arm64 and 32-bit ARM), copied into this object by the assembler at build
// time. The build gives the assembler the programs' folder (-Wa,-I) and makes
// this object depend on the three files, so a rebuilt program is embedded
// again.
#include <cstdint>

#include "launcher/setup/PhoneResources.h"

// Each use emits a 16-byte-aligned pair of labels around the file's bytes, so end minus start is
// exactly the file's size. .hidden keeps the labels out of the dynamic symbol table, so they bind
// inside this module. file is pasted into the .incbin string, so it must be a string literal.
#define TAVRIN_EMBED(symbol, file)                  \
  ".balign 16\n"                                    \
  ".hidden " #symbol "_start\n"                     \
  ".hidden " #symbol "_end\n"                       \
  #symbol "_start:\n"                               \
  ".incbin \"" file "\"\n"                          \
  #symbol "_end:\n"

// pushsection switches to an allocatable data section, and popsection restores the section in use,
// so the compiler's surrounding output is not disturbed. The four host programs are laid out one
// after another in this section.
__asm__(".pushsection .rodata.tavrin_phone_programs, \"a\", @progbits\n"  //
        TAVRIN_EMBED(tavrin_embedded_mirror, "tavrinmirror")              //
        TAVRIN_EMBED(tavrin_embedded_input, "tavrininput")                //
        TAVRIN_EMBED(tavrin_embedded_daemon, "tavrindaemon")              //
        TAVRIN_EMBED(tavrin_embedded_companion, "tavrincompanion")        //
        ".popsection\n");

// The arm64 builds, from the cross build's folder beside build/bin.
#ifdef TAVRIN_EMBED_ARM64
__asm__(".pushsection .rodata.tavrin_phone_programs, \"a\", @progbits\n"                  //
        TAVRIN_EMBED(tavrin_embedded_mirror_arm64, "../phone/arm64/tavrinmirror")        //
        TAVRIN_EMBED(tavrin_embedded_input_arm64, "../phone/arm64/tavrininput")          //
        TAVRIN_EMBED(tavrin_embedded_daemon_arm64, "../phone/arm64/tavrindaemon")        //
        TAVRIN_EMBED(tavrin_embedded_companion_arm64, "../phone/arm64/tavrincompanion")  //
        ".popsection\n");
extern "C" {
// extern "C" keeps the names unmangled so they match the assembler labels. As arrays of unknown
// bound they serve directly as the two pointers of a span.
extern const uint8_t tavrin_embedded_mirror_arm64_start[], tavrin_embedded_mirror_arm64_end[];
extern const uint8_t tavrin_embedded_input_arm64_start[], tavrin_embedded_input_arm64_end[];
extern const uint8_t tavrin_embedded_daemon_arm64_start[], tavrin_embedded_daemon_arm64_end[];
extern const uint8_t tavrin_embedded_companion_arm64_start[], tavrin_embedded_companion_arm64_end[];
}
#endif

// The 32-bit ARM builds, likewise.
#ifdef TAVRIN_EMBED_ARMHF
__asm__(".pushsection .rodata.tavrin_phone_programs, \"a\", @progbits\n"                  //
        TAVRIN_EMBED(tavrin_embedded_mirror_armhf, "../phone/armhf/tavrinmirror")        //
        TAVRIN_EMBED(tavrin_embedded_input_armhf, "../phone/armhf/tavrininput")          //
        TAVRIN_EMBED(tavrin_embedded_daemon_armhf, "../phone/armhf/tavrindaemon")        //
        TAVRIN_EMBED(tavrin_embedded_companion_armhf, "../phone/armhf/tavrincompanion")  //
        ".popsection\n");
extern "C" {
// These declarations exist only when the matching assembly block was built, so no reference is
// left to labels that were never emitted.
extern const uint8_t tavrin_embedded_mirror_armhf_start[], tavrin_embedded_mirror_armhf_end[];
extern const uint8_t tavrin_embedded_input_armhf_start[], tavrin_embedded_input_armhf_end[];
extern const uint8_t tavrin_embedded_daemon_armhf_start[], tavrin_embedded_daemon_armhf_end[];
extern const uint8_t tavrin_embedded_companion_armhf_start[], tavrin_embedded_companion_armhf_end[];
}
#endif

extern "C" {
// The host programs are declared in every build, matching the unconditional block above.
extern const uint8_t tavrin_embedded_mirror_start[], tavrin_embedded_mirror_end[];
extern const uint8_t tavrin_embedded_input_start[], tavrin_embedded_input_end[];
extern const uint8_t tavrin_embedded_daemon_start[], tavrin_embedded_daemon_end[];
extern const uint8_t tavrin_embedded_companion_start[], tavrin_embedded_companion_end[];
}

namespace tavrin {

namespace {

class EmbeddedPrograms : public ResourceSource {
 public:
  // The five mirror SDK numbers all map to the same embedded mirror program. Which numbers a phone
  // gets is decided by phoneProgramsFor, through the set copyResource receives.
  std::span<const uint8_t> find(int number) const override {
    switch (number) {
      case RESOURCE_MIRROR_SDK19:
      case RESOURCE_MIRROR_SDK21:
      case RESOURCE_MIRROR_SDK23:
      case RESOURCE_MIRROR_SDK24:
      case RESOURCE_MIRROR_SDK25:
        // A span built from two pointers, so its size is end minus start.
        return {tavrin_embedded_mirror_start, tavrin_embedded_mirror_end};
      case RESOURCE_INPUT:
        return {tavrin_embedded_input_start, tavrin_embedded_input_end};
      case RESOURCE_DAEMON:
        return {tavrin_embedded_daemon_start, tavrin_embedded_daemon_end};
      case RESOURCE_COMPANION:
        return {tavrin_embedded_companion_start, tavrin_embedded_companion_end};
#ifdef TAVRIN_EMBED_ARM64
      // These cases exist only when the ARM64 programs were embedded. Without the macro, these
      // numbers fall through to default.
      case RESOURCE_MIRROR_ARM64:
        return {tavrin_embedded_mirror_arm64_start, tavrin_embedded_mirror_arm64_end};
      case RESOURCE_INPUT_ARM64:
        return {tavrin_embedded_input_arm64_start, tavrin_embedded_input_arm64_end};
      case RESOURCE_DAEMON_ARM64:
        return {tavrin_embedded_daemon_arm64_start, tavrin_embedded_daemon_arm64_end};
      case RESOURCE_COMPANION_ARM64:
        return {tavrin_embedded_companion_arm64_start, tavrin_embedded_companion_arm64_end};
#endif
#ifdef TAVRIN_EMBED_ARMHF
      case RESOURCE_MIRROR_ARMHF:
        return {tavrin_embedded_mirror_armhf_start, tavrin_embedded_mirror_armhf_end};
      case RESOURCE_INPUT_ARMHF:
        return {tavrin_embedded_input_armhf_start, tavrin_embedded_input_armhf_end};
      case RESOURCE_DAEMON_ARMHF:
        return {tavrin_embedded_daemon_armhf_start, tavrin_embedded_daemon_armhf_end};
      case RESOURCE_COMPANION_ARMHF:
        return {tavrin_embedded_companion_armhf_start, tavrin_embedded_companion_armhf_end};
#endif
      default:
        // An unknown number gives an empty span, which copyResource treats as failure.
        return {};
    }
  }
};

}  // namespace

const ResourceSource& embeddedPrograms() {
  // A function-local static is built once, on the first call, and its initialisation is
  // thread-safe. Every caller shares this one object, which holds no state of its own.
  static const EmbeddedPrograms programs;
  return programs;
}

}  // namespace tavrin
