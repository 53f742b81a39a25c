#include "console/NoMagicLinks.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cerrno>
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

// Closes a descriptor and keeps errno, for the way out after a failure.
int CloseFailing(int Fd, int Error) {
  if (Fd >= 0)
    ::close(Fd);
  errno = Error;
  return -1;
}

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

int OpenRoot(std::string_view Path) {
  return ::open(Path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

int OpenResolvingByHand(const char* Path) {
  const std::string_view Name(Path);
  if (Name.empty()) {
    errno = ENOENT;
    return -1;
  }
  int Dir = OpenRoot(Name);
  if (Dir < 0)
    return -1;
  std::string DirName;
  std::vector<std::string> Todo;
  PushComponents(Name, Todo);
  // A trailing "/" asks for a folder, which never opens as a file.
  const bool WantsFolder = Name.ends_with('/');
  int Links = 0;
  while (true) {
    if (Todo.empty()) {
      // The name ends at a folder ("/", ".", "x/.."): no file.
      return CloseFailing(Dir, EISDIR);
    }
    const std::string Part = std::move(Todo.back());
    Todo.pop_back();
    if (Part == ".")
      continue;
    const bool Last = Todo.empty();
    if (Last && !WantsFolder && Part != "..") {
      // The file itself; O_NOFOLLOW turns a link into ELOOP, which is resolved below.
      const int Fd = ::openat(Dir, Part.c_str(), ReadFlags | O_NOFOLLOW);
      if (Fd >= 0 || errno != ELOOP) {
        const int Error = errno;
        ::close(Dir);
        errno = Error;
        return Fd;
      }
    }
    const int Next = ::openat(Dir, Part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (Next < 0)
      return CloseFailing(Dir, errno);
    struct stat Info {};
    if (::fstatat(Next, "", &Info, AT_EMPTY_PATH) != 0) {
      const int Error = errno;
      ::close(Dir);
      return CloseFailing(Next, Error);
    }
    if (!S_ISLNK(Info.st_mode)) {
      ::close(Dir);
      Dir = Next;
      DirName = Part;
      if (!S_ISDIR(Info.st_mode))
        return CloseFailing(Dir, ENOTDIR);
      continue;
    }
    if ((OnProc(Next) && IsMagicLink(DirName, Part)) || ++Links > MaxLinks) {
      ::close(Next);
      return CloseFailing(Dir, ELOOP);
    }
    std::string Target(PATH_MAX, '\0');
    const ssize_t Length = ::readlinkat(Next, "", Target.data(), Target.size());
    ::close(Next);
    if (Length <= 0 || static_cast<std::size_t>(Length) >= Target.size())
      return CloseFailing(Dir, Length < 0 ? errno : ENAMETOOLONG);
    Target.resize(static_cast<std::size_t>(Length));
    if (Target.starts_with('/')) {
      ::close(Dir);
      Dir = OpenRoot(Target);
      if (Dir < 0)
        return -1;
      DirName.clear();
    }
    if (Last && WantsFolder)
      Todo.emplace_back(".");
    PushComponents(Target, Todo);
  }
}

int OpenWithoutMagicLinks(const char* Path) {
#if defined(SYS_openat2) && defined(RESOLVE_NO_MAGICLINKS)
  // A kernel without openat2 says so once; the name is resolved here from then on.
  static std::atomic<bool> NoOpenat2{false};
  if (!NoOpenat2.load(std::memory_order_relaxed)) {
    open_how How{};
    How.flags = static_cast<std::uint64_t>(ReadFlags);
    How.resolve = RESOLVE_NO_MAGICLINKS;
    const auto Fd = ::syscall(SYS_openat2, AT_FDCWD, Path, &How, sizeof How);
    if (Fd >= 0 || errno != ENOSYS)
      return static_cast<int>(Fd);
    NoOpenat2.store(true, std::memory_order_relaxed);
  }
#endif
  return OpenResolvingByHand(Path);
}

} // namespace padprobe
