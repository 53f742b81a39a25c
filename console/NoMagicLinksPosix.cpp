#include "console/NoMagicLinks.h"
#include "console/OpenRetry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>
#ifdef __linux__
#include <sys/syscall.h>
#include <sys/vfs.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif
#endif

namespace padprobe {
namespace {

constexpr int ReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
// As the kernel allows a name: no more links than this are followed.
constexpr int MaxLinks = 40;

bool OnProc(int Fd) {
#ifdef __linux__
  constexpr long ProcMagic = 0x9fa0;
  struct statfs Info {};
  return ::fstatfs(Fd, &Info) == 0 && Info.f_type == ProcMagic;
#else
  (void)Fd;
  return false;
#endif
}

// The inode of procfs's root folder, wherever it is mounted.
constexpr ino_t ProcRootNode = 1;

// True when Fd is procfs's root folder, whose self and thread-self are the only links on procfs
// let through: they name the process's own folder there, not a file it holds.
bool IsProcRoot(int Fd) {
  struct stat Info {};
  return ::fstat(Fd, &Info) == 0 && Info.st_ino == ProcRootNode && OnProc(Fd);
}

// The components of Path, last first, so that the next one is at the back.
void PushComponents(std::string_view Path, std::vector<std::string>& Todo) {
  std::vector<std::string> Parts;
  std::size_t At = 0;
  while (At <= Path.size()) {
    const std::size_t Slash = std::min(Path.find('/', At), Path.size());
    if (Slash > At)
      Parts.emplace_back(Path.substr(At, Slash - At));
    At = Slash + 1;
  }
  Todo.insert(Todo.end(), Parts.rbegin(), Parts.rend());
}

// Where a name starts: the root for an absolute one, else the folder At.
int OpenStart(int At, std::string_view Path) {
  return ::openat(At, Path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Gives -1 with errno set to Error.
int Fail(int Error) {
  errno = Error;
  return -1;
}

// A name resolved by hand from the folder At: the folder reached so far and the components still
// to take. Each component is opened from the folder's descriptor, so what is checked is what is
// passed through. At most two descriptors are held at once.
class TNameResolver {
public:
  TNameResolver(int At, std::string_view Name)
      : Dir(OpenStart(At, Name)), TrailingSlash(Name.ends_with('/')) {
    PushComponents(Name, Todo);
  }
  ~TNameResolver() {
    if (Dir >= 0)
      ::close(Dir);
  }
  TNameResolver(const TNameResolver&) = delete;
  TNameResolver& operator=(const TNameResolver&) = delete;

  // Opens what the name leads to with Flags: O_DIRECTORY asks for a folder (with O_PATH, the
  // handle the walk reached it by). A descriptor, or -1 with errno set.
  int Open(int Flags) {
    if (Dir < 0)
      return -1;
    // A trailing "/" asks for a folder, which never opens as a file.
    const bool WantsFolder = TrailingSlash || (Flags & O_DIRECTORY) != 0;
    while (!Todo.empty()) {
      const std::string Part = std::move(Todo.back());
      Todo.pop_back();
      if (Part == ".")
        continue;
      // The file itself; O_NOFOLLOW turns a link into ELOOP, and the link is followed below.
      if (Todo.empty() && !WantsFolder && Part != "..") {
        const int Fd = ::openat(Dir, Part.c_str(), Flags | O_NOFOLLOW);
        if (Fd >= 0 || errno != ELOOP)
          return Fd;
      }
      if (const int Error = Step(Part); Error != 0)
        return Fail(Error);
    }
    // The name ends at a folder ("/", ".", "x/..", a link to one).
    if ((Flags & O_DIRECTORY) == 0)
      return Fail(EISDIR);
    if ((Flags & O_PATH) != 0)
      return std::exchange(Dir, -1);
    return ::openat(Dir, ".", Flags);
  }

private:
  // Goes into the folder Part, or follows the link Part; gives 0 or the error.
  int Step(const std::string& Part) {
    const int Next = ::openat(Dir, Part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (Next < 0)
      return errno;
    struct stat Info {};
    if (::fstat(Next, &Info) != 0) {
      const int Error = errno;
      ::close(Next);
      return Error;
    }
    if (!S_ISLNK(Info.st_mode)) {
      ::close(Dir);
      Dir = Next;
      return S_ISDIR(Info.st_mode) ? 0 : ENOTDIR;
    }
    // Every link on procfs is refused by what it is, whatever its folder is called: but for the
    // root's self and thread-self, they name what a process holds or is.
    const bool Magic =
        OnProc(Next) && !((Part == "self" || Part == "thread-self") && IsProcRoot(Dir));
    if (Magic || ++Links > MaxLinks) {
      ::close(Next);
      return ELOOP;
    }
    std::string Target(PATH_MAX, '\0');
    const ssize_t Length = ::readlinkat(Next, "", Target.data(), Target.size());
    const int ReadError = errno;
    ::close(Next);
    if (Length < 0)
      return ReadError;
    // An empty target names nothing, as the kernel has it.
    if (Length == 0)
      return ENOENT;
    if (static_cast<std::size_t>(Length) >= Target.size())
      return ENAMETOOLONG;
    Target.resize(static_cast<std::size_t>(Length));
    if (Target.starts_with('/')) {
      ::close(Dir);
      Dir = OpenStart(AT_FDCWD, Target);
      if (Dir < 0)
        return errno;
    }
    PushComponents(Target, Todo);
    return 0;
  }

  int Dir;
  std::vector<std::string> Todo;
  int Links = 0;
  bool TrailingSlash;
};

// Flags of a folder opened to be listed.
constexpr int ListFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Set once the kernel has said it lacks openat2, or a sandbox forbids it; names are then
// resolved by hand.
std::atomic<bool> NoOpenat2{false};

// Path opened from At with Flags by openat2, refusing magic links, and with AtHand only from the
// lookup cache: a descriptor, or -1 with errno set; ENOSYS or EPERM where the kernel or a sandbox
// has no openat2.
int OpenAt2(int At, const char* Path, int Flags, bool AtHand = false) {
#if defined(SYS_openat2) && defined(RESOLVE_NO_MAGICLINKS)
  // Older headers lack the flag; the kernel refuses it where it lacks it.
  constexpr std::uint64_t CachedOnly = 0x20; // RESOLVE_CACHED
  open_how How{};
  How.flags = static_cast<unsigned>(Flags);
  How.resolve = RESOLVE_NO_MAGICLINKS | (AtHand ? CachedOnly : 0);
  return static_cast<int>(::syscall(SYS_openat2, At, Path, &How, sizeof How));
#else
  (void)At;
  (void)Path;
  (void)Flags;
  (void)AtHand;
  return Fail(ENOSYS);
#endif
}

bool Openat2Refused(int Error) {
  return Error == ENOSYS || Error == EPERM;
}

// Path opened from At with Flags by openat2, or resolved by hand where openat2 is refused. A
// kernel without openat2 says so once, and a sandbox that forbids it (EPERM) is told by the
// resolution by hand opening what it refused; the name is resolved by hand from then on.
int OpenEitherWay(int At, const char* Path, int Flags) {
  if (*Path == '\0')
    return Fail(ENOENT);
  const auto ByHand = [&] {
    TNameResolver Resolver(At, Path);
    return Resolver.Open(Flags);
  };
  if (NoOpenat2.load(std::memory_order_relaxed))
    return ByHand();
  const int Fd = OpenAt2(At, Path, Flags);
  if (Fd >= 0 || !Openat2Refused(errno))
    return Fd;
  const bool Missing = errno == ENOSYS;
  const int Resolved = ByHand();
  const int Error = errno;
  if (Missing || Resolved >= 0)
    NoOpenat2.store(true, std::memory_order_relaxed);
  errno = Error;
  return Resolved;
}

} // namespace

int OpenResolvingByHand(const char* Path) {
  if (*Path == '\0')
    return Fail(ENOENT);
  TNameResolver Resolver(AT_FDCWD, Path);
  return Resolver.Open(ReadFlags);
}

int OpenWithoutMagicLinks(const char* Path) {
  return OpenEitherWay(AT_FDCWD, Path, ReadFlags);
}

int OpenAtHandWithoutMagicLinks(const char* Path) {
  if (*Path == '\0' || NoOpenat2.load(std::memory_order_relaxed))
    return Fail(EAGAIN);
  return OpenAt2(AT_FDCWD, Path, ReadFlags, true);
}

int OpenFolderResolvingByHand(int At, const char* Path) {
  if (*Path == '\0')
    return Fail(ENOENT);
  TNameResolver Resolver(At, Path);
  return Resolver.Open(ListFlags);
}

int OpenFolderWithoutMagicLinks(int At, const char* Path) {
  return OpenEitherWay(At, Path, ListFlags);
}

bool IsFolderResolvingByHand(int Folder, const char* Name) {
  TNameResolver Resolver(Folder, Name);
  const int Fd = Resolver.Open(O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0)
    return false;
  ::close(Fd);
  errno = 0;
  return true;
}

bool IsFolderWithoutMagicLinks(int Folder, const char* Name) {
  struct stat Info {};
  if (::fstatat(Folder, Name, &Info, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  if (!S_ISLNK(Info.st_mode))
    return S_ISDIR(Info.st_mode);
  // A link: resolved, by openat2 or by hand, with the descriptors that takes. A want of them is
  // not the link's fault, and never a reason to follow it unchecked: the resolution waits for
  // one of the tool's own files to close, and only when none can is the link no folder.
  bool IsFolder = false;
  OpenRetrying([&] {
    const int Fd = OpenEitherWay(Folder, Name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (Fd >= 0) {
      ::close(Fd);
      IsFolder = true;
      return TOpenOutcome::OpenedUncounted;
    }
    return IsWantOfDescriptors(errno) ? TOpenOutcome::OutOfDescriptors : TOpenOutcome::Failed;
  });
  return IsFolder;
}

} // namespace padprobe
