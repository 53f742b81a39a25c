#pragma once
// Descriptor limits never cost a verdict: an open that fails for want of descriptors is not the
// file's fault. The files the tool holds open in the process's shared descriptor table are
// counted, and such an open there waits until one of them closes and tries again. A thread with a
// table of its own neither counts nor waits: no close elsewhere frees a descriptor in its table.

namespace padprobe {

// One of the tool's own files closed; its open went through OpenRetrying, which counted it.
void OwnFileClosed() noexcept;
// One counted without OpenRetrying (tests).
void OwnFileOpened() noexcept;

enum class TOpenOutcome {
  Opened, // a file the tool now holds, until OwnFileClosed
  Failed, // for a reason of the file's own
  // A handle that is not counted: a folder being listed, which the walk may hold while it waits
  // for the readers, so that its close cannot be what a reader waits for.
  OpenedUncounted,
  OutOfDescriptors, // for want of descriptors (EMFILE, ENFILE, too many open files)
};

// The caller's attempt, called where it stands: a std::function would copy a capture of more than
// two words to the heap, once a file.
class TOpenAttempt {
public:
  template <typename TAttempt>
  TOpenAttempt(const TAttempt& Attempt) // NOLINT(google-explicit-constructor): takes a lambda
      : Object(&Attempt),
        Call([](const void* Of) { return (*static_cast<const TAttempt*>(Of))(); }) {}

  TOpenOutcome operator()() const { return Call(Object); }

private:
  const void* Object;
  TOpenOutcome (*Call)(const void*);
};

// Calls Attempt until it has Opened or Failed, or until it fails for want of descriptors while
// none of the tool's own files is open and no other open is under way: then no close of its own
// can free one, and the failure stands. An attempt's passing descriptors (the folders a name is
// resolved through) are held only while it is under way, so it counts as holding one.
void OpenRetrying(TOpenAttempt Attempt);

#ifndef _WIN32
// Whether an open failed for want of descriptors (EMFILE, ENFILE), not for a reason of the
// file's own.
[[nodiscard]] bool IsWantOfDescriptors(int Error) noexcept;

// The raw open of a file for reading, in place of the system's when set: a descriptor, or -1
// with errno set. Tests make it fail for want of descriptors.
extern int (*RawFileOpenForTests)(const char* Path);
#endif

} // namespace padprobe
