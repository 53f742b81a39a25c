#pragma once
// What the process may use at once, read from the platform at the start of a run, so that work
// in flight stays within it rather than failing on it.

#include <cstddef>
#include <limits>

namespace padprobe {

// What the readings below give where no limit binds.
inline constexpr std::size_t NoLimit = std::numeric_limits<std::size_t>::max();

// How many more files the process may hold open at once: the limit on descriptors less those
// open now, or some count of at least Enough once that many are known to be free (a high limit
// need not be searched to its end). Very large where no limit binds.
[[nodiscard]] std::size_t FreeFileHandles(std::size_t Enough) noexcept;

// How much more address space the process may map: its limit less what is mapped now. Very large
// where no limit binds.
[[nodiscard]] std::size_t FreeAddressSpace() noexcept;

// Under a limit on address space, threads cannot have memory pools of their own (each reserves
// far more than it uses); this has every thread take memory from the one pool instead, as the
// allocator would fall back to, only without the growth that fallback shows. Call it before any
// thread starts.
void ShareOneMemoryPool() noexcept;

// The CPUs the process may run on, at least 1.
[[nodiscard]] std::size_t UsableCpus() noexcept;

} // namespace padprobe
