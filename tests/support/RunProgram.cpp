#include "tests/support/RunProgram.h"

#include "console/NativeNames.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h> // environ too: g++ and clang++ define _GNU_SOURCE

#include <gtest/gtest.h>

namespace padprobe::test {

RunResult RunProgram(const std::string& Program, const std::vector<std::string>& Args) {
  const TempDir Out;
  const auto OutPath = Out.Path() / "stdout";
  std::vector<std::string> Storage{Program};
  Storage.insert(Storage.end(), Args.begin(), Args.end());
  std::vector<char*> Argv;
  Argv.reserve(Storage.size() + 1);
  for (auto& Arg : Storage)
    Argv.push_back(Arg.data());
  Argv.push_back(nullptr);

  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, OutPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  RunResult Result;
  pid_t Pid = 0;
  const int Spawned = posix_spawn(&Pid, std::filesystem::absolute(Program).c_str(), &Actions,
                                  nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Spawned != 0)
    return Result;
  int Status = 0;
  waitpid(Pid, &Status, 0);
  Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  const auto Bytes = ReadAll(OutPath);
  Result.Bytes.assign(Bytes.begin(), Bytes.end());
  return Result;
}

std::vector<std::string> OutputLines(const std::string& Bytes) {
  std::vector<std::string> Lines;
  EXPECT_EQ(Bytes.size() % 2, 0u) << "odd byte count";
  std::u16string Units;
  for (std::size_t I = 0; I + 1 < Bytes.size(); I += 2) {
    Units += static_cast<char16_t>(static_cast<unsigned char>(Bytes[I]) |
                                   static_cast<unsigned char>(Bytes[I + 1]) << 8);
  }
  std::size_t Start = 0;
  while (Start < Units.size()) {
    const std::size_t End = Units.find(u"\r\n", Start);
    if (End == std::u16string::npos) {
      ADD_FAILURE() << "output does not end in CR LF";
      break;
    }
    Lines.push_back(NativeFromWide(std::u16string_view(Units).substr(Start, End - Start)));
    Start = End + 2;
  }
  return Lines;
}

std::string Utf16Lines(const std::vector<std::string>& Utf8Lines) {
  std::string Out;
  for (const auto& Line : Utf8Lines) {
    for (const char16_t Unit : WideFromNative(Line) + u"\r\n") {
      Out += static_cast<char>(Unit & 0xFF);
      Out += static_cast<char>(Unit >> 8);
    }
  }
  return Out;
}

std::vector<FileLine> FileLines(const RunResult& Result) {
  const auto Lines = OutputLines(Result.Bytes);
  const auto Head = Banner();
  std::vector<FileLine> Out;
  if (Lines.size() < Head.size() || !std::equal(Head.begin(), Head.end(), Lines.begin())) {
    ADD_FAILURE() << "output does not begin with the banner";
    return Out;
  }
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
  return {"Padprobe - Reads the version number from the padding of a LAME mp3 file",
          "Copyright (C) The Padprobe developers",
          "Release " PADPROBE_VERSION ", compiled " PADPROBE_COMPILE_DATE, ""};
}

} // namespace padprobe::test
