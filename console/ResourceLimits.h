#pragma once
// What the process may use at once, read from the platform at the start of a run, so that work
// in flight stays within it rather than failing on it.

#include <cstddef>

namespace padprobe {

// How many more files the process may hold open at once: the limit on descriptors less those
// open now. Very large where no limit binds.
[[nodiscard]] std::size_t FreeFileHandles() noexcept;

// The CPUs the process may run on, at least 1.
[[nodiscard]] std::size_t UsableCpus() noexcept;

} // namespace padprobe
