#pragma once
// Runs code with standard output sent to a file, and gives what it wrote there.

#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace padprobe::test {

template <typename F>
std::string CaptureStdOut(F Body) {
  const TempDir Dir;
  const auto Path = Dir.Path() / "out";
  const int Saved = ::dup(STDOUT_FILENO);
  const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(Fd, STDOUT_FILENO);
  ::close(Fd);
  Body();
  ::dup2(Saved, STDOUT_FILENO);
  ::close(Saved);
  const auto Bytes = ReadAll(Path);
  return {Bytes.begin(), Bytes.end()};
}

} // namespace padprobe::test
