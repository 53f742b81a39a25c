#include "app/LookAheadSize.h"

#include "console/ResourceLimits.h"
#include "console/Thread.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace padprobe {
namespace {

// What waits behind the file being printed is small (a path, then a verdict), so the look-ahead
// is bounded by memory, not by the readers: while one file stalls, the rest of the library goes
// on being listed and analysed, and its lines come out at once when the stalled file is done.
// Under a limit on address space it takes at most a sixteenth of what is free.
constexpr std::size_t LookAheadShareOfSpace = 16;
constexpr TLookAheadBounds MostAhead{MaxFilesListedAhead, std::size_t{4} << 20};
// Address space a reader takes: its stack and the memory of one file's analysis (the read
// windows, the blocks, the tags' texts). Under a limit on address space, readers take at most
// half of what is free, so that the walk, the output and the analyses have the rest.
constexpr std::size_t ReaderSpace =
    (SmallStack != 0 ? SmallStack : std::size_t{8} << 20) + (std::size_t{128} << 10);
// Below as much free address space as the paths ahead may take at most, the look-ahead's thread
// and memory would take what the walk's listings and one file's analysis need: then one file at
// a time.
constexpr std::size_t MinSpaceAhead = MostAhead.PathBytes;
// Descriptors that the threads sharing the process's table may hold at once beside the ones
// open now, with Listers listing ahead: the walk's folder and a name being resolved through two
// folders (3), the file the output analyses itself and its name being resolved (3), and each
// lister's the same as the walk's. Readers open in tables of their own, which hold the standard
// streams and at most a file and a name being resolved, fewer than these. With fewer free than
// with one lister, files go one at a time, which holds at most the walk's and the output's at
// once: so no open of the look-ahead fails for want of descriptors where one at a time would not,
// and a limit costs speed, never a byte of the output.
constexpr std::size_t SharedHandles(std::size_t Listers) {
  return 3 * (2 + Listers);
}

} // namespace

std::size_t FilesInFlightFrom(const char* Setting) {
  if (Setting == nullptr)
    return MaxFilesInFlight;
  const char* End = Setting + std::strlen(Setting);
  std::uint64_t Value = 0;
  const auto [Stop, Error] = std::from_chars(Setting, End, Value);
  if (Error != std::errc() || Stop != End || Value == 0 || Value > MaxFilesInFlight)
    return MaxFilesInFlight;
  return static_cast<std::size_t>(Value);
}

bool FilesGoAhead(std::size_t FilesInFlight) {
  return FilesInFlight > 1 && FreeAddressSpace() >= MinSpaceAhead &&
         FreeFileHandles(SharedHandles(1)) >= SharedHandles(1);
}

std::size_t ListersAhead() {
  if (UsableCpus() < 2 || FreeAddressSpace() != NoLimit)
    return 0;
  const std::size_t Free = FreeFileHandles(SharedHandles(MostListers));
  return Free < SharedHandles(1) ? 0 : std::min(MostListers, Free / 3 - 2);
}

TLookAheadSize LookAheadSize(std::size_t FilesInFlight) {
  TLookAheadSize Size{FilesInFlight, MostAhead};
  const std::size_t Space = FreeAddressSpace();
  if (Space != NoLimit) {
    ShareOneMemoryPool();
    Size.Readers = std::min(Size.Readers, Space / 2 / ReaderSpace);
    Size.Bounds.Files =
        std::min(Size.Bounds.Files, Space / LookAheadShareOfSpace / BytesPerFileAhead);
    Size.Bounds.PathBytes = std::min(Size.Bounds.PathBytes, Space / LookAheadShareOfSpace);
  }
  return Size;
}

} // namespace padprobe
