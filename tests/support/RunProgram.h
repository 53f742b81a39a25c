#pragma once
// Runs the built program with its output redirected to a file, and reads that output back.

#include <filesystem>
#include <string>
#include <vector>

namespace padprobe::test {

struct RunResult {
  int ExitCode = -1;
  std::string Bytes;    // standard output as written
  std::string ErrBytes; // standard error as written
};

// The argument vector of a new process: Program, then Args, then the null that ends it. Its
// pointers point into Storage, which must outlive it.
std::vector<char*> ArgumentVector(const std::string& Program, const std::vector<std::string>& Args,
                                  std::vector<std::string>& Storage);

// Runs Program with Args, its standard output and standard error each to a file, and waits for
// it.
RunResult RunProgram(const std::string& Program, const std::vector<std::string>& Args);

// The output's lines as written (UTF-8, a name's stray bytes as they are), LF removed; fails the
// test on a CR anywhere or a last line without its LF.
std::vector<std::string> OutputLines(const std::string& Bytes);

// The bytes the program writes for the lines: each followed by LF.
std::string WrittenLines(const std::vector<std::string>& Lines);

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
