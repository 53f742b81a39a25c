#pragma once
// A descriptor table of the calling thread's own.

namespace padprobe {

// Gives the calling thread a descriptor table of its own that holds only the standard streams,
// so that its opens and closes no longer wait on the lock of the table all other threads share:
// with many threads each opening and closing a file at a time, that lock is the run's hot spot.
// Where the platform cannot, the thread goes on sharing the process's table.
void TakeOwnDescriptorTable() noexcept;
// Whether the calling thread has a table of its own.
[[nodiscard]] bool HasOwnDescriptorTable() noexcept;

} // namespace padprobe
