#pragma once
// Kernel pseudo file systems (proc, sysfs and the like), which hold no audio and may lead back
// into the whole tree: a walk does not go down into one. POSIX only; Windows has none.

namespace padprobe {

// True when the open file or folder Fd lies on a kernel pseudo file system.
[[nodiscard]] bool OnPseudoFileSystem(int Fd);

} // namespace padprobe
