#pragma once
// What the look-ahead may take of what the process may use: whether files go ahead of the one
// printed at all, and how many readers, files and bytes of paths it may hold.

#include <cstddef>

namespace padprobe {

// The files in flight, by default and at most: readers beyond the CPUs start only for files that
// wait for storage, so that a warm run starts no more than before, and behind slow storage every
// file in flight overlaps a wait (500 files behind FUSE at 5 ms: 0.30 s with 64, 0.15 s with
// 256, 0.16 with 512 and 1,024; with one lookup at a time per folder 1.61, 0.86, 0.91 and 0.80;
// the peak memory there 10 and 30 MiB).
inline constexpr std::size_t MaxFilesInFlight = 256;
// The files listed ahead of the one being printed, at most; a folder's names read at once, too.
inline constexpr std::size_t MaxFilesListedAhead = 4096;
// Threads that list folders ahead of the walk, at most, started as the walk waits for listings
// (200 folders of 5 files behind FUSE at 5 ms: 3.1 s with one, 1.65 with two, 0.99 with four,
// 0.69 with eight, 0.70 with sixteen; at 1 ms 0.69, 0.37, 0.17, 0.18 with one, two, eight and
// sixteen).
inline constexpr std::size_t MostListers = 8;

// What the look-ahead may hold: files, and bytes of their paths. Files is rounded down to a
// power of 2 up to MaxFilesListedAhead; a path longer than PathBytes still goes, alone.
struct TLookAheadBounds {
  std::size_t Files = 0;
  std::size_t PathBytes = 0;
};

// The files in flight that a setting such as PADPROBE_READERS asks for: a whole number from 1
// up, at most MaxFilesInFlight; anything else, or no setting, gives MaxFilesInFlight.
[[nodiscard]] std::size_t FilesInFlightFrom(const char* Setting);

// A slot and a path of average length.
inline constexpr std::size_t BytesPerFileAhead = 256;

// Whether files go ahead of the one printed with FilesInFlight, within what the process may
// use: else they go one at a time, and so do the walk's listings.
[[nodiscard]] bool FilesGoAhead(std::size_t FilesInFlight);

// The listers that may list folders ahead of the walk, where files go ahead: none on one CPU or
// under a limit on address space (the memory of listings held ahead is left to the walk's own
// listings and the analyses, which a want of it would cost files), else as many as the free
// descriptors allow, up to MostListers.
[[nodiscard]] std::size_t ListersAhead();

struct TLookAheadSize {
  std::size_t Readers = 0;
  TLookAheadBounds Bounds;
};
// The readers and bounds of a look-ahead with FilesInFlight, where files go ahead. Under a limit
// on address space, it makes every thread take memory from one pool.
[[nodiscard]] TLookAheadSize LookAheadSize(std::size_t FilesInFlight);

} // namespace padprobe
