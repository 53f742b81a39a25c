/*
 * Gives a test a randomly named folder below the system's temporary path, helpers that fill it and
 * read files back, and removal of the whole tree when the object goes out of scope. The
 * constructor picks the root and both writers join their names to it, so names must be relative:
 * an absolute one would replace the root in the join.
 */
#include "tests/support/TempDir.h"

#include "console/NativeNames.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace padprobe::test {

TempDir::TempDir() {
  std::random_device Random;
  const auto Base = std::filesystem::temp_directory_path();
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    auto Candidate = Base / ("padprobe-test-" + std::to_string(Random()));
    // False means that a folder of this name is already there, so the next random number is tried;
    // other errors throw from here at once.
    if (std::filesystem::create_directory(Candidate)) {
      Root = Candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code Ignored;
  // Restore permissions that a test may have taken away, so the folder can go.
  for (auto It = std::filesystem::recursive_directory_iterator(
           Root, std::filesystem::directory_options::skip_permission_denied, Ignored);
       It != std::filesystem::recursive_directory_iterator(); It.increment(Ignored)) {
    // The permissions are widened before increment tries to enter the folder. Links are left out
    // because permissions follows them and could change a folder outside the root.
    if (It->is_directory(Ignored) && !It->is_symlink(Ignored)) {
      std::filesystem::permissions(It->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, Ignored);
    }
  }
  std::filesystem::remove_all(Root, Ignored);
}

std::filesystem::path TempDir::Write(const std::string& Name, ByteSpan Bytes) const {
  auto Path = Root / Name;
  std::filesystem::create_directories(Path.parent_path());
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Bytes.data()),
            static_cast<std::streamsize>(Bytes.size()));
  if (!Out)
    throw std::runtime_error("cannot write " + Path.string());
  return Path;
}

std::filesystem::path TempDir::MakeDir(const std::string& Name) const {
  auto Path = Root / Name;
  std::filesystem::create_directories(Path);
  return Path;
}

WideString Wide(const std::filesystem::path& Path) {
#ifdef _WIN32
  return Path.u16string();
#else
  return WideFromNative(Path.native());
#endif
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Counts one level, without "." and "..". For /proc/self/fd the count includes the descriptor that
// the iteration itself holds open.
std::size_t EntriesOf(const std::filesystem::path& Folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(Folder),
                                                std::filesystem::directory_iterator()));
}

} // namespace padprobe::test
