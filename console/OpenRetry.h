#pragma once
// Descriptor limits never cost a verdict: an open that fails for want of descriptors is not the
// file's fault. The files the tool holds open are counted process-wide, and such an open waits
// until one of them closes and tries again.

#include <functional>

namespace padprobe {

// One of the tool's own files opened, and closed again.
void OwnFileOpened() noexcept;
void OwnFileClosed() noexcept;

enum class TOpenOutcome {
  Done,             // opened, or failed for a reason of the file's own
  OutOfDescriptors, // failed for want of descriptors (EMFILE, ENFILE, too many open files)
};

// Calls Attempt until it is Done, or until it fails for want of descriptors while none of the
// tool's own files is open: then no close of its own can free one, and the failure stands.
void OpenRetrying(const std::function<TOpenOutcome()>& Attempt);

#ifndef _WIN32
// Whether an open failed for want of descriptors (EMFILE, ENFILE), not for a reason of the
// file's own.
[[nodiscard]] bool IsWantOfDescriptors(int Error) noexcept;

// The raw open of a file for reading, in place of the system's when set: a descriptor, or -1
// with errno set. Tests make it fail for want of descriptors.
extern int (*RawFileOpenForTests)(const char* Path);
#endif

} // namespace padprobe
