#pragma once
// Runs code with standard output sent elsewhere: to a descriptor the caller holds, or to a file
// whose bytes it gives.

#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace padprobe::test {

// Standard output on Fd while Body runs, then back where it was; Fd stays open, the caller's.
template <typename F>
void WithStdOut(int Fd, F Body) {
  const int Saved = ::dup(STDOUT_FILENO);
  ::dup2(Fd, STDOUT_FILENO);
  Body();
  ::dup2(Saved, STDOUT_FILENO);
  ::close(Saved);
}

template <typename F>
std::string CaptureStdOut(F Body) {
  const TempDir Dir;
  const auto Path = Dir.Path() / "out";
  const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  WithStdOut(Fd, Body);
  ::close(Fd);
  const auto Bytes = ReadAll(Path);
  return {Bytes.begin(), Bytes.end()};
}

} // namespace padprobe::test
