// Names that lead through one of /proc's magic links do not open; ordinary links, /proc/self
// among them, do. The kernel's openat2 and the resolution by hand agree on every name, wherever
// procfs is mounted and whatever its folders are called.

#include "console/NoMagicLinks.h"

#include "console/FileStream.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TempDir.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

namespace fs = std::filesystem;

// The name of the process's first mapping under map_files/: its address range.
std::string FirstMapping() {
  std::ifstream Maps("/proc/self/maps");
  std::string Range;
  Maps >> Range;
  return Range;
}

TEST(NoMagicLinks, NamesThroughMagicLinksDoNotOpen) {
  const test::TempDir Dir;
  const auto File = Dir.Write("f.mp3", std::vector<std::uint8_t>(10, 7));
  fs::create_directory(Dir.Path() / "sub");
  fs::create_symlink(File, Dir.Path() / "link.mp3");
  fs::create_symlink("../f.mp3", Dir.Path() / "sub" / "relative.mp3");
  fs::create_symlink(Dir.Path() / "sub", Dir.Path() / "folder-link");
  // A descriptor of a regular file: without the rule, its fd/N name would open it.
  const int Held = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Held, 0);
  const std::string Fd = std::to_string(Held);
  fs::create_symlink("/proc/self/fd/" + Fd, Dir.Path() / "fd-link.mp3");
  const std::string Cwd = fs::current_path().string();
  const std::string Relative = fs::relative(File, fs::current_path()).string();

  struct Case {
    std::string Name;
    bool Opens;
  };
  const std::vector<Case> Cases = {
      {File.string(), true},
      {(Dir.Path() / "link.mp3").string(), true},
      {(Dir.Path() / "sub" / "relative.mp3").string(), true},
      {(Dir.Path() / "folder-link" / "relative.mp3").string(), true},
      {(Dir.Path() / "sub" / ".." / "f.mp3").string(), true},
      {Relative, true},
      {"/proc/self/environ", true},
      {"/proc/thread-self/environ", true},
      {"/proc/" + std::to_string(::getpid()) + "/environ", true},
      {"/proc/self/fd/" + Fd, false},
      {"/proc/thread-self/fd/" + Fd, false},
      {"/dev/fd/" + Fd, false},
      {(Dir.Path() / "fd-link.mp3").string(), false},
      {"/proc/self/fd/0", false},
      {"/dev/stdin", false},
      {"/dev/stderr", false},
      {"/proc/self/exe", false},
      {"/proc/self/cwd/" + Relative, false},
      {"/proc/self/root" + File.string(), false},
      {"/proc/self/map_files/" + FirstMapping(), false},
      {(Dir.Path() / "missing.mp3").string(), false},
      {(Dir.Path() / "f.mp3" / "x").string(), false},
      {File.string() + "/", false},
      {"", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (const auto Open : {OpenWithoutMagicLinks, OpenResolvingByHand}) {
      const int Got = Open(C.Name.c_str());
      EXPECT_EQ(Got >= 0, C.Opens);
      if (Got >= 0) {
        struct stat Info {};
        struct stat Want {};
        ASSERT_EQ(::fstat(Got, &Info), 0);
        ASSERT_EQ(::stat(C.Name.c_str(), &Want), 0);
        EXPECT_EQ(Info.st_ino, Want.st_ino);
        EXPECT_EQ(::fcntl(Got, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        ::close(Got);
      }
    }
    // Every name that opens here is of a regular file.
    TReadOnlyFile Reader;
    EXPECT_EQ(Reader.Open(test::Wide(C.Name)), C.Opens);
  }
  // A magic link fails as a loop would.
  for (const auto Open : {OpenWithoutMagicLinks, OpenResolvingByHand}) {
    errno = 0;
    EXPECT_LT(Open("/dev/stdin"), 0);
    EXPECT_EQ(errno, ELOOP);
  }
  ::close(Held);
}

// The listing's kind of an entry: a link through a magic link to a folder the process holds
// open is no folder, or it would be one only while the tool held that folder open.
TEST(NoMagicLinks, LinkThroughAMagicLinkIsNoFolder) {
  const test::TempDir Dir;
  fs::create_directory(Dir.Path() / "sub");
  Dir.Write("f.mp3", std::vector<std::uint8_t>(10, 7));
  const int Held = ::open((Dir.Path() / "sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(Held, 0);
  fs::create_symlink("/proc/self/fd/" + std::to_string(Held), Dir.Path() / "fd-link");
  fs::create_symlink(Dir.Path() / "sub", Dir.Path() / "folder-link");
  fs::create_symlink("/proc/self/cwd", Dir.Path() / "cwd-link");
  fs::create_symlink(Dir.Path() / "gone", Dir.Path() / "dangling");
  fs::create_symlink("folder-link", Dir.Path() / "link-to-link");
  fs::create_symlink("sub/../fd-link", Dir.Path() / "to-fd-link");
  const int Folder = ::open(Dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(Folder, 0);
  struct Case {
    const char* Name;
    bool IsFolder;
  };
  for (const auto& C : std::vector<Case>{{"sub", true},
                                         {"folder-link", true},
                                         {"f.mp3", false},
                                         {"fd-link", false},
                                         {"cwd-link", false},
                                         {"dangling", false},
                                         {"link-to-link", true},
                                         {"to-fd-link", false},
                                         {"missing", false}}) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(IsFolderWithoutMagicLinks(Folder, C.Name), C.IsFolder);
    // As where the kernel lacks openat2.
    EXPECT_EQ(IsFolderResolvingByHand(Folder, C.Name), C.IsFolder);
  }
  ::close(Folder);
  ::close(Held);
}

// procfs mounted elsewhere, whole or in part, and under names of no meaning to it: /proc/self/fd
// as "plain", /proc/self as "music", a procfs of its own as "elsewhere". Every link on it but the
// root's self and thread-self is refused, by openat2 and by hand alike, also where openat2 is
// refused and the resolution by hand is all there is.
TEST(NoMagicLinks, ProcfsLinksAreRefusedWhereverItIsMounted) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root, for the mounts (in a mount namespace of the test's own)";
  for (const int Refusal : {0, EPERM, ENOSYS}) {
    SCOPED_TRACE(Refusal);
    const test::TempDir Dir;
    const auto File = Dir.Write("f.mp3", std::vector<std::uint8_t>(10, 7));
    const fs::path& P = Dir.Path();
    for (const char* Name : {"plain", "music", "elsewhere", "sub"})
      fs::create_directory(P / Name);
    const std::string Failed = test::InForkedChild([&]() -> std::string {
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "no mount namespace";
      const int Held = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
      const int HeldFolder = ::open((P / "sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (Held < 0 || HeldFolder < 0 ||
          ::mount("/proc/self/fd", (P / "plain").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount("/proc/self", (P / "music").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount("proc", (P / "elsewhere").c_str(), "proc", 0, nullptr) != 0)
        return "no mounts";
      const std::string Fd = std::to_string(Held);
      const std::string FolderFd = std::to_string(HeldFolder);
      fs::create_symlink(P / "plain" / Fd, P / "fd.mp3");
      fs::create_symlink(P / "plain" / FolderFd, P / "fd-folder");
      fs::create_symlink(P / "music" / "cwd", P / "cwd-folder");
      fs::create_symlink(P / "elsewhere" / "self", P / "self-folder");
      if (Refusal != 0 && !test::RefuseOpenat2(Refusal))
        return "no seccomp filter";
      std::string Wrong;
      struct Case {
        fs::path Name;
        bool Opens;
      };
      for (const auto& C : std::vector<Case>{
               {P / "fd.mp3", false},
               {P / "plain" / Fd, false},
               {P / "music" / "exe", false},
               {P / "music" / "cwd" / "f.mp3", false},
               {P / "elsewhere" / "self" / "fd" / Fd, false},
               {P / "elsewhere" / "thread-self" / "root" / File.relative_path(), false},
               {P / "self-folder" / "cwd" / File.relative_path(), false},
               {P / "music" / "environ", true},
               {P / "elsewhere" / "self" / "environ", true},
               {P / "elsewhere" / "thread-self" / "environ", true},
               {P / "self-folder" / "environ", true}}) {
        for (const auto Open : {OpenWithoutMagicLinks, OpenResolvingByHand}) {
          const int Got = Open(C.Name.c_str());
          if ((Got >= 0) != C.Opens || (Got < 0 && errno != ELOOP))
            Wrong += " open " + C.Name.string() + " " + std::to_string(Got) + ";";
          if (Got >= 0)
            ::close(Got);
        }
      }
      for (const auto& C : std::vector<Case>{{P / "fd-folder", false},
                                             {P / "cwd-folder", false},
                                             {P / "plain", true},
                                             {P / "self-folder", true},
                                             {P / "elsewhere" / "thread-self", true}}) {
        for (const auto Open : {OpenFolderWithoutMagicLinks, OpenFolderResolvingByHand}) {
          const int Got = Open(AT_FDCWD, C.Name.c_str());
          if ((Got >= 0) != C.Opens)
            Wrong += " folder " + C.Name.string() + ";";
          if (Got >= 0)
            ::close(Got);
        }
        const int At = ::open(C.Name.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string Leaf = C.Name.filename().string();
        for (const auto IsFolder : {IsFolderWithoutMagicLinks, IsFolderResolvingByHand}) {
          if (IsFolder(At, Leaf.c_str()) != C.Opens)
            Wrong += " is folder " + C.Name.string() + ";";
        }
        ::close(At);
      }
      return Wrong;
    });
    EXPECT_EQ(Failed, "");
  }
}

} // namespace
} // namespace padprobe
