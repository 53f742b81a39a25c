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

// proc's magic links: a process's open files, mapped files and namespaces, and its executable,
// current and root folders (also under task/N/). The ordinary links there (self, thread-self,
// mounts, net) name fixed places. Reached through "..", the folder's name is not known: only the
// ordinary links are let through.
bool IsMagicLink(std::string_view Folder, std::string_view Name) {
  if (Folder == "..")
    return Name != "self" && Name != "thread-self" && Name != "mounts" && Name != "net";
  return Name == "exe" || Name == "cwd" || Name == "root" || Folder == "fd" ||
         Folder == "map_files" || Folder == "ns";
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

// A name walked by hand from the folder At: the folder reached so far, by which name, and the
// components still to take. Each component is opened from the folder's descriptor, so what is
// checked is what is passed through.
class TWalk {
public:
  TWalk(int At, std::string_view Name)
      : Dir(OpenStart(At, Name)), WantsFolder(Name.ends_with('/')) {
    PushComponents(Name, Todo);
  }
  ~TWalk() {
    if (Dir >= 0)
      ::close(Dir);
  }
  TWalk(const TWalk&) = delete;
  TWalk& operator=(const TWalk&) = delete;

  int Open() {
    if (Dir < 0)
      return -1;
    while (!Todo.empty()) {
      const std::string Part = std::move(Todo.back());
      Todo.pop_back();
      if (Part == ".")
        continue;
      // The file itself; O_NOFOLLOW turns a link into ELOOP, and the link is followed below.
      // A trailing "/" asks for a folder, which never opens as a file.
      if (Todo.empty() && !WantsFolder && Part != "..") {
        const int Fd = ::openat(Dir, Part.c_str(), ReadFlags | O_NOFOLLOW);
        if (Fd >= 0 || errno != ELOOP)
          return Fd;
      }
      if (const int Error = Step(Part); Error != 0)
        return Fail(Error);
    }
    // The name ends at a folder ("/", ".", "x/.."): no file.
    return Fail(EISDIR);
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
      DirName = Part;
      return S_ISDIR(Info.st_mode) ? 0 : ENOTDIR;
    }
    if ((IsMagicLink(DirName, Part) && OnProc(Next)) || ++Links > MaxLinks) {
      ::close(Next);
      return ELOOP;
    }
    std::string Target(PATH_MAX, '\0');
    const ssize_t Length = ::readlinkat(Next, "", Target.data(), Target.size());
    const int ReadError = errno;
    ::close(Next);
    if (Length <= 0 || static_cast<std::size_t>(Length) >= Target.size())
      return Length < 0 ? ReadError : ENAMETOOLONG;
    Target.resize(static_cast<std::size_t>(Length));
    if (Target.starts_with('/')) {
      ::close(Dir);
      Dir = OpenStart(AT_FDCWD, Target);
      DirName.clear();
      if (Dir < 0)
        return errno;
    }
    // A link that ends the name passes a trailing "/" on to its target.
    if (Todo.empty() && WantsFolder)
      Todo.emplace_back(".");
    PushComponents(Target, Todo);
    return 0;
  }

  int Dir;
  std::string DirName;
  std::vector<std::string> Todo;
  int Links = 0;
  bool WantsFolder;
};

} // namespace

int OpenResolvingByHand(const char* Path) {
  const std::string_view Name(Path);
  if (Name.empty())
    return Fail(ENOENT);
  TWalk Walk(AT_FDCWD, Name);
  return Walk.Open();
}

namespace {

// Set once the kernel has said it lacks openat2, or a sandbox forbids it; names are then
// resolved by hand.
std::atomic<bool> NoOpenat2{false};

// Path opened from At with Flags by openat2, refusing magic links: a descriptor, or -1 with
// errno set; ENOSYS or EPERM where the kernel or a sandbox has no openat2.
int OpenAt2(int At, const char* Path, int Flags) {
#if defined(SYS_openat2) && defined(RESOLVE_NO_MAGICLINKS)
  open_how How{};
  How.flags = static_cast<unsigned>(Flags);
  How.resolve = RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, At, Path, &How, sizeof How));
#else
  (void)At;
  (void)Path;
  (void)Flags;
  return Fail(ENOSYS);
#endif
}

bool Openat2Refused(int Error) {
  return Error == ENOSYS || Error == EPERM;
}

} // namespace

int OpenWithoutMagicLinks(const char* Path) {
  // A kernel without openat2 says so once, and a sandbox that forbids it (EPERM) is told by the
  // resolution by hand opening what it refused; the name is resolved by hand from then on.
  if (!NoOpenat2.load(std::memory_order_relaxed)) {
    const int Fd = OpenAt2(AT_FDCWD, Path, ReadFlags);
    if (Fd >= 0 || !Openat2Refused(errno))
      return Fd;
    const bool Missing = errno == ENOSYS;
    const int ByHand = OpenResolvingByHand(Path);
    if (Missing || ByHand >= 0)
      NoOpenat2.store(true, std::memory_order_relaxed);
    return ByHand;
  }
  return OpenResolvingByHand(Path);
}

bool IsFolderResolvingByHand(int Folder, const char* Name) {
  // The name with a trailing "/" ends at a folder (EISDIR) only when every link on the way, none
  // of them magic, leads on to one.
  TWalk Walk(Folder, std::string(Name) + '/');
  const int Fd = Walk.Open(); // never a descriptor: the name asks for a folder
  if (Fd >= 0) {
    ::close(Fd);
    return false;
  }
  if (errno != EISDIR)
    return false;
  errno = 0;
  return true;
}

bool IsFolderWithoutMagicLinks(int Folder, const char* Name) {
  struct stat Info {};
  if (::fstatat(Folder, Name, &Info, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  if (!S_ISLNK(Info.st_mode))
    return S_ISDIR(Info.st_mode);
  int Error = 0;
  if (!NoOpenat2.load(std::memory_order_relaxed)) {
    const int Fd = OpenAt2(Folder, Name, O_PATH | O_CLOEXEC);
    if (Fd >= 0) {
      const bool IsFolder = ::fstat(Fd, &Info) == 0 && S_ISDIR(Info.st_mode);
      ::close(Fd);
      return IsFolder;
    }
    Error = errno;
    if (Error == ENOSYS)
      NoOpenat2.store(true, std::memory_order_relaxed);
  }
  if (Error == 0 || Openat2Refused(Error)) {
    if (IsFolderResolvingByHand(Folder, Name))
      return true;
    Error = errno;
  }
  // Through a magic link, or leading nowhere: no folder. Only a want of descriptors leaves it to
  // the plain stat, sooner than calling a folder a file.
  return IsWantOfDescriptors(Error) && ::fstatat(Folder, Name, &Info, 0) == 0 &&
         S_ISDIR(Info.st_mode);
}

} // namespace padprobe
