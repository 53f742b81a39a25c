#pragma once
// Runs the built program with its output redirected to a file, and reads that output back.

#include <filesystem>
#include <string>
#include <vector>

namespace padprobe::test {

struct RunResult {
  int ExitCode = -1;
  std::string Bytes; // standard output as written
};

// Runs Program with Args, its standard output to a file, and waits for it.
RunResult RunProgram(const std::string& Program, const std::vector<std::string>& Args);

// The UTF-16LE output as UTF-8 lines, CR LF removed; fails the test on a malformed stream.
std::vector<std::string> OutputLines(const std::string& Bytes);

// UTF-16LE bytes of the lines, each followed by CR LF.
std::string Utf16Lines(const std::vector<std::string>& Utf8Lines);

struct FileLine {
  std::string Path;
  std::string Verdict;
};

// The path and verdict of each file after the banner, in output order; fails the test when the
// output does not begin with the banner or is not made of path, verdict and blank line.
std::vector<FileLine> FileLines(const RunResult& Result);

// The three banner lines and the blank line every run begins with.
std::vector<std::string> Banner();

} // namespace padprobe::test
