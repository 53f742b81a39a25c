#pragma once
// Opening by a name that does not lead through one of /proc's magic links: a process's fd/N,
// exe, cwd, root, map_files/ and ns/ entries, and /dev/fd/N and /dev/std* through them, wherever
// procfs is mounted and whatever the folder is called. Such a link names whatever a process
// holds open at that moment, so what it gives would change from run to run (the tool's own files
// among them).

namespace padprobe {

// Opens Path read-only, non-blocking, close-on-exec and without taking a controlling terminal.
// Gives the descriptor, or -1 with errno set: ELOOP for a name through a magic link.
int OpenWithoutMagicLinks(const char* Path);

// The same only where every folder of the name is in the system's lookup cache, so that the open
// waits for no storage to look it up; -1 otherwise, and where the kernel cannot tell.
int OpenAtHandWithoutMagicLinks(const char* Path);

// The same where the kernel lacks openat2: each component is opened by itself, the links read
// and followed here, and every link on procfs refused but the proc root's self and thread-self.
int OpenResolvingByHand(const char* Path);

// Opens the folder Path (from the folder At, or AT_FDCWD) for listing: read-only, close-on-exec,
// a folder or nothing. Gives the descriptor, or -1 with errno set.
int OpenFolderWithoutMagicLinks(int At, const char* Path);

// The same resolved by hand, as where the kernel lacks openat2.
int OpenFolderResolvingByHand(int At, const char* Path);

// True when the entry Name of the open folder Folder is a folder, links followed but none of
// /proc's magic links: one that leads through such a link is no folder, as a dangling link is
// none, so that what the tool itself holds open cannot make a link a folder in one run and a file
// in the next. A want of descriptors waits for one of the tool's own files to close; when none
// can, the entry is no folder: a link is never followed unchecked.
bool IsFolderWithoutMagicLinks(int Folder, const char* Name);

// The same resolved by hand, as where the kernel lacks openat2; false with errno set when the
// entry is no folder or could not be resolved.
bool IsFolderResolvingByHand(int Folder, const char* Name);

} // namespace padprobe
