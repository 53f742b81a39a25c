#pragma once
// A scoped temporary folder for tests that need real files.

#include "console/Bytes.h"
#include "console/WideText.h"

#include <filesystem>
#include <string>
#include <vector>

namespace padprobe::test {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& Path() const { return Root; }
  // Writes the bytes to the file at the relative name (folders made as needed); gives its path.
  std::filesystem::path Write(const std::string& Name, ByteSpan Bytes) const;
  std::filesystem::path Write(const std::string& Name,
                              const std::vector<std::uint8_t>& Bytes) const {
    return Write(Name, ByteSpan(Bytes));
  }
  std::filesystem::path MakeDir(const std::string& Name) const;

private:
  std::filesystem::path Root;
};

// The wide form of a path, as the program's own services give it.
[[nodiscard]] WideString Wide(const std::filesystem::path& Path);

[[nodiscard]] std::vector<std::uint8_t> ReadAll(const std::filesystem::path& Path);

// The entries of a folder (as /proc/self/fd or /proc/self/task count what a process holds).
[[nodiscard]] std::size_t EntriesOf(const std::filesystem::path& Folder);

} // namespace padprobe::test
