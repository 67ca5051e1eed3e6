// The executable's file version, carried in an ELF note so that FileVersionText can read it
// from the file without running it. Compiled into every executable of the project.
//
// Section ".note.ridewatch.version", one note in the standard ELF note layout:
//   namesz = 10, descsz = 8, type = 0x5257 ("RW"), name "ridewatch\0" padded to 12 bytes,
//   desc = two little-endian 32-bit words: (major << 16 | minor), (release << 16 | build).

#include <cstdint>

namespace {

struct RidewatchVersionNote {
    std::uint32_t namesz;
    std::uint32_t descsz;
    std::uint32_t type;
    char name[12];
    std::uint32_t versionMs;
    std::uint32_t versionLs;
};

} // namespace

extern "C" {
__attribute__((section(".note.ridewatch.version"), used, aligned(4)))
const RidewatchVersionNote ridewatch_version_note = {
    10, 8, 0x5257, "ridewatch",
    (std::uint32_t(RIDEWATCH_VERSION_MAJOR) << 16) | std::uint32_t(RIDEWATCH_VERSION_MINOR),
    (std::uint32_t(RIDEWATCH_VERSION_PATCH) << 16) | std::uint32_t(RIDEWATCH_VERSION_TWEAK),
};
}
