#pragma once
// Runs the built program with its output redirected to a file, and reads that output back.

#include <filesystem>
#include <string>
#include <vector>

namespace padprobe::test {

struct TRunResult {
  int ExitCode = -1;
  std::string Bytes; // standard output as written
};

// Runs Program with Args in the folder Cwd (the current one when empty), stdout to a file.
TRunResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                      const std::filesystem::path& Cwd = {});

// The UTF-16LE output as UTF-8 lines, CR LF removed; fails the test on a malformed stream.
std::vector<std::string> OutputLines(const std::string& Bytes);

// UTF-16LE bytes of the lines, each followed by CR LF.
std::string Utf16Lines(const std::vector<std::string>& Utf8Lines);

// The three banner lines and the blank line every run begins with.
std::vector<std::string> Banner();

} // namespace padprobe::test
