/*
 * Starts a program as a separate process, collects its exit code and what it wrote, and takes that
 * output apart. RunProgram gets its argv from ArgumentVector and sends both streams to files, so
 * no amount of output can block the child. FileLines splits the result with OutputLines, checks it
 * against Banner and groups the rest in threes. Malformed output is reported as a non-fatal gtest
 * failure, and what was gathered before it is still returned.
 */
#include "tests/support/RunProgram.h"

#include "console/NativeNames.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h> // environ too: g++ and clang++ define _GNU_SOURCE

#include <gtest/gtest.h>

namespace padprobe::test {

std::vector<char*> ArgumentVector(const std::string& Program, const std::vector<std::string>& Args,
                                  std::vector<std::string>& Storage) {
  // All strings are in place before a pointer is taken, since growth of Storage could move them.
  Storage = {Program};
  Storage.insert(Storage.end(), Args.begin(), Args.end());
  std::vector<char*> Argv;
  Argv.reserve(Storage.size() + 1);
  for (auto& Arg : Storage)
    Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  return Argv;
}

RunResult RunProgram(const std::string& Program, const std::vector<std::string>& Args) {
  const TempDir Out;
  const auto OutPath = Out.Path() / "stdout";
  const auto ErrPath = Out.Path() / "stderr";
  std::vector<std::string> Storage;
  std::vector<char*> Argv = ArgumentVector(Program, Args, Storage);

  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, OutPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, ErrPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  RunResult Result;
  pid_t Pid = 0;
  // Only the path to run is made absolute; the child still sees Program as given in argv[0], and
  // PATH is not searched.
  const int Spawned = posix_spawn(&Pid, std::filesystem::absolute(Program).c_str(), &Actions,
                                  nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Spawned != 0)
    return Result;
  int Status = 0;
  waitpid(Pid, &Status, 0);
  // A child killed by a signal gives -1, the same as one that could not be started.
  Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  const auto Bytes = ReadAll(OutPath);
  Result.Bytes.assign(Bytes.begin(), Bytes.end());
  const auto ErrBytes = ReadAll(ErrPath);
  Result.ErrBytes.assign(ErrBytes.begin(), ErrBytes.end());
  return Result;
}

std::vector<std::string> OutputLines(const std::string& Bytes) {
  std::vector<std::string> Lines;
  EXPECT_EQ(Bytes.find('\r'), std::string::npos) << "a CR in the output";
  std::size_t Start = 0;
  while (Start < Bytes.size()) {
    const std::size_t End = Bytes.find('\n', Start);
    // The unfinished tail is reported and left out of Lines.
    if (End == std::string::npos) {
      ADD_FAILURE() << "output does not end in LF";
      break;
    }
    Lines.push_back(Bytes.substr(Start, End - Start));
    Start = End + 1;
  }
  return Lines;
}

std::string WrittenLines(const std::vector<std::string>& Lines) {
  std::string Out;
  for (const auto& Line : Lines)
    Out += Line + "\n";
  return Out;
}

std::vector<FileLine> FileLines(const RunResult& Result) {
  const auto Lines = OutputLines(Result.Bytes);
  const auto Head = Banner();
  std::vector<FileLine> Out;
  // The size is tested first because std::equal reads Head.size() elements from Lines.
  if (Lines.size() < Head.size() || !std::equal(Head.begin(), Head.end(), Lines.begin())) {
    ADD_FAILURE() << "output does not begin with the banner";
    return Out;
  }
  // The banner takes four lines, so files start at 4, 7 and so on; with 10 lines in all, two files
  // are read and the loop ends at 10.
  for (std::size_t I = Head.size(); I < Lines.size(); I += 3) {
    if (I + 2 >= Lines.size()) {
      ADD_FAILURE() << "output ends inside a file's lines";
      break;
    }
    EXPECT_EQ(Lines[I + 2], "");
    Out.push_back({Lines[I], Lines[I + 1]});
  }
  return Out;
}

std::vector<std::string> Banner() {
  // The version and date are build macros joined to the text as adjacent literals. The empty last
  // entry is the blank line, which FileLines counts as part of the banner.
  return {"Padprobe - Reads the version number from the padding of a LAME mp3 file",
          "Copyright (C) The Padprobe developers",
          "Release " PADPROBE_VERSION ", compiled " PADPROBE_COMPILE_DATE, ""};
}

} // namespace padprobe::test
