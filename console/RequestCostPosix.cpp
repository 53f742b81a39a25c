#include "console/RequestCost.h"

#include <sys/statfs.h>

namespace padprobe {

namespace {

// File systems whose every request crosses a network or goes through a server in user space:
// FUSE (sshfs, rclone, virtiofs and the rest), NFS, SMB and CIFS, 9p, Ceph, AFS, Coda, Lustre,
// OrangeFS.
bool IsDearFileSystem(std::uint32_t Type) {
  switch (Type) {
  case 0x65735546: // FUSE
  case 0x6969:     // NFS
  case 0x517B:     // SMB
  case 0xFF534D42: // CIFS
  case 0xFE534D42: // SMB2
  case 0x01021997: // 9p
  case 0x00C36400: // Ceph
  case 0x5346414F: // AFS
  case 0x6B414653: // kAFS
  case 0x73757245: // Coda
  case 0x0BD00BD0: // Lustre
  case 0x20030528: // OrangeFS
    return true;
  default:
    return false;
  }
}

} // namespace

TRequestCost AskRequestCost(std::intptr_t Handle) {
  const int Fd = static_cast<int>(Handle);
  std::int64_t Type = 0;
  if (FileSystemTypeForTests != nullptr) {
    Type = FileSystemTypeForTests(Fd);
  } else if (struct statfs Info{}; ::fstatfs(Fd, &Info) == 0) {
    Type = static_cast<std::int64_t>(Info.f_type);
  }
  // A file system that cannot tell is taken for a local one: it gets the reads it always got.
  return IsDearFileSystem(static_cast<std::uint32_t>(Type)) ? TRequestCost::Dear
                                                            : TRequestCost::Cheap;
}

} // namespace padprobe
