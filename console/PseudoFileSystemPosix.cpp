#include "console/PseudoFileSystem.h"

#include <algorithm>
#include <array>
#include <cstdint>
#ifdef __linux__
#include <sys/vfs.h>
#endif

namespace padprobe {

bool OnPseudoFileSystem(int Fd) {
#ifdef __linux__
  // The file-system types by their magic numbers: proc, sysfs, debugfs, tracefs, securityfs,
  // cgroup, cgroup2, bpf, configfs, pstore, efivarfs, selinuxfs, fusectl, binfmt_misc, mqueue.
  static constexpr auto PseudoTypes = std::to_array<std::uint32_t>(
      {0x9fa0, 0x62656572, 0x64626720, 0x74726163, 0x73636673, 0x27e0eb, 0x63677270, 0xcafe4a11,
       0x62656570, 0x6165676c, 0xde5e81e4, 0xf97cff8c, 0x65735543, 0x42494e4d, 0x19800202});
  struct statfs Info {};
  if (::fstatfs(Fd, &Info) != 0)
    return false;
  const auto Type = static_cast<std::uint32_t>(Info.f_type);
  return std::find(PseudoTypes.begin(), PseudoTypes.end(), Type) != PseudoTypes.end();
#else
  (void)Fd;
  return false;
#endif
}

} // namespace padprobe
