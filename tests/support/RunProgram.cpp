#include "tests/support/RunProgram.h"

#include "console/NativeNames.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace padprobe::test {

TRunResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                      const std::filesystem::path& Cwd) {
  const TempDir Out;
  const auto OutPath = Out.Path() / "stdout";
  std::vector<std::string> Storage{Program};
  Storage.insert(Storage.end(), Args.begin(), Args.end());
  std::vector<char*> Argv;
  for (auto& Arg : Storage)
    Argv.push_back(Arg.data());
  Argv.push_back(nullptr);

  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, OutPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string AbsoluteProgram = std::filesystem::absolute(Program).string();
  std::string Script;
  TRunResult Result;
  pid_t Pid = 0;
  int Status = 0;
  if (Cwd.empty()) {
    if (posix_spawn(&Pid, AbsoluteProgram.c_str(), &Actions, nullptr, Argv.data(), environ) != 0)
      return Result;
  } else {
    // posix_spawn has no portable change of folder: a shell does it, then becomes the program.
    std::vector<char*> ShellArgv{const_cast<char*>("sh"), const_cast<char*>("-c"),
                                 const_cast<char*>("cd \"$0\" && exec \"$@\""),
                                 const_cast<char*>(Cwd.c_str())};
    Storage[0] = AbsoluteProgram;
    Argv[0] = Storage[0].data();
    ShellArgv.insert(ShellArgv.end(), Argv.begin(), Argv.end());
    if (posix_spawn(&Pid, "/bin/sh", &Actions, nullptr, ShellArgv.data(), environ) != 0)
      return Result;
  }
  posix_spawn_file_actions_destroy(&Actions);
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
  for (std::size_t I = 0; I + 1 < Bytes.size(); I += 2)
    Units += static_cast<char16_t>(static_cast<unsigned char>(Bytes[I]) |
                                   static_cast<unsigned char>(Bytes[I + 1]) << 8);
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

std::vector<std::string> Banner() {
  return {"Padprobe - Reads the version number from the padding of a LAME mp3 file",
          "Copyright (C) The Padprobe developers", "Release 0.1.0, compiled 2005-05-08", ""};
}

} // namespace padprobe::test
