// Names that lead through one of /proc's magic links do not open; ordinary links, /proc/self
// among them, do. The kernel's openat2 and the resolution by hand agree on every name.

#include "console/NoMagicLinks.h"

#include "console/FileStream.h"
#include "tests/support/TempDir.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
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

} // namespace
} // namespace padprobe
