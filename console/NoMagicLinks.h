#pragma once
// Opening a file by a name that does not lead through one of /proc's magic links: a process's
// fd/N, exe, cwd, root, map_files/ and ns/ entries, and /dev/fd/N and /dev/std* through them.
// Such a link names whatever a process holds open at that moment, so what it gives would change
// from run to run (the tool's own files among them).

namespace padprobe {

// Opens Path read-only, non-blocking, close-on-exec and without taking a controlling terminal.
// Gives the descriptor, or -1 with errno set: ELOOP for a name through a magic link.
int OpenWithoutMagicLinks(const char* Path);

// The same where the kernel lacks openat2: each component is opened by itself, the links read
// and followed here, and one that is a magic link refused.
int OpenResolvingByHand(const char* Path);

// True when the entry Name of the open folder Folder is a folder, links followed but none of
// /proc's magic links: one that leads through such a link is no folder, as a dangling link is
// none, so that what the tool itself holds open cannot make a link a folder in one run and a file
// in the next.
bool IsFolderWithoutMagicLinks(int Folder, const char* Name);

// The same resolved by hand, as where the kernel lacks openat2; false with errno set when the
// entry is no folder or could not be resolved.
bool IsFolderResolvingByHand(int Folder, const char* Name);

} // namespace padprobe
