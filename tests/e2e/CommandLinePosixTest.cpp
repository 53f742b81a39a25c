// The command line as a shell gives it: names as they stand, several targets as the walk takes
// them, the JSON form with its exit status, and progress on a terminal's standard error.

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

using Lines = std::vector<std::string>;

const std::vector<std::uint8_t> Junk = {'n', 'o', 't', ' ', 'm', 'p', '3'};

// The program run by the shell in Dir, with Words as the shell expands them.
RunResult InShell(const std::filesystem::path& Dir, const std::string& Words) {
  return RunProgram("/bin/sh",
                    {"-c", R"(cd "$1" && exec "$0" )" + Words, PADPROBE_EXE, Dir.string()});
}

// The words the shell makes of Words in Dir, one a line.
Lines Expanded(const std::filesystem::path& Dir, const std::string& Words) {
  return OutputLines(
      RunProgram("/bin/sh", {"-c", R"(cd "$0" && printf '%s\n' )" + Words, Dir.string()}).Bytes);
}

std::vector<std::string> Paths(const std::vector<FileLine>& Records) {
  std::vector<std::string> Out;
  Out.reserve(Records.size());
  for (const auto& R : Records)
    Out.push_back(R.Path);
  return Out;
}

// The file names of a run's JSON lines as bytes, with each record's other fields, as Python's
// json module reads them: "name-bytes-in-hex verdict version reason", one a line.
Lines JsonFields(const std::string& JsonBytes) {
  const TempDir Scratch;
  const auto File =
      Scratch.Write("out.jsonl", ByteSpan(reinterpret_cast<const std::uint8_t*>(JsonBytes.data()),
                                          JsonBytes.size()));
  const char* Script = R"(import json, sys
for line in open(sys.argv[1], 'rb').read().split(b'\n')[:-1]:
    r = json.loads(line)
    assert list(r)[:3] == ['path', 'verdict', 'version'], r
    print(r['path'].encode('utf-8', 'surrogateescape').hex(), r['verdict'], r['version'],
          r.get('reason'), sep='|'))";
  const auto Result = RunProgram("/usr/bin/python3", {"-c", Script, File.string()});
  EXPECT_EQ(Result.ExitCode, 0) << Result.ErrBytes;
  return OutputLines(Result.Bytes);
}

std::string Hex(const std::string& Bytes) {
  static const char* Digits = "0123456789abcdef";
  std::string Out;
  for (const char C : Bytes) {
    const auto B = static_cast<unsigned char>(C);
    Out += Digits[B >> 4];
    Out += Digits[B & 0xF];
  }
  return Out;
}

// `padprobe *` and its kin take the files that `padprobe .` takes, in the shell's order.
TEST(CommandLine, ShellExpansionsTakeWhatTheFolderWalkTakes) {
  const TempDir Dir;
  for (const char* Name : {"a.mp3", "Track.MP3", "Other.Mp3", "cover.jpg", "notes.txt"})
    Dir.Write(Name, Junk);
  auto Walked = FileLines(InShell(Dir.Path(), "."));
  ASSERT_EQ(Walked.size(), 3u);
  std::ranges::sort(Walked, {}, &FileLine::Path);
  struct Case {
    const char* Words;
    const char* ShellOrder; // the words whose order the records follow
  };
  const auto Cases = std::to_array<Case>({
      {"*", "*"},
      {"*.*", "*.*"},
      {"cover.jpg *.mp3 *.MP3 *.Mp3", "*.mp3 *.MP3 *.Mp3"},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Words);
    const auto Result = InShell(Dir.Path(), C.Words);
    const auto Got = FileLines(Result);
    std::vector<std::string> Order;
    for (const auto& Name : Expanded(Dir.Path(), C.ShellOrder)) {
      if (Name.ends_with(".mp3") || Name.ends_with(".MP3") || Name.ends_with(".Mp3"))
        Order.push_back((Dir.Path() / Name).string());
    }
    EXPECT_EQ(Paths(Got), Order);
    auto Sorted = Got;
    std::ranges::sort(Sorted, {}, &FileLine::Path);
    ASSERT_EQ(Sorted.size(), Walked.size());
    for (std::size_t I = 0; I < Sorted.size(); ++I) {
      EXPECT_EQ(Sorted[I].Path, Walked[I].Path);
      EXPECT_EQ(Sorted[I].Verdict, Walked[I].Verdict);
    }
  }
  // The usual way to feed a file list.
  const auto Found =
      FileLines(RunProgram("/bin/sh", {"-c", R"(cd "$1" && find . -iname '*.mp3' -exec "$0" {} +)",
                                       PADPROBE_EXE, Dir.Path().string()}));
  auto SortedFound = Paths(Found);
  std::ranges::sort(SortedFound);
  EXPECT_EQ(SortedFound, Paths(Walked));
}

// Names that hold the wildcard characters, a bracket, a newline or stray bytes: each one the
// shell gives is that file alone, printed once, and its JSON line gives back its bytes.
TEST(CommandLine, NamesAsTheyStandPrintOnce) {
  const TempDir Dir;
  const Lines Names = {"Why?.mp3", "Why!.mp3", "Whys.mp3", "x*y.mp3",       "xzzy.mp3",
                       "xay.mp3",  "a[b].mp3", "ab.mp3",   "new\nline.mp3", "caf\xE9.mp3"};
  for (const auto& Name : Names)
    Dir.Write(Name, Junk);
  const std::string Folder = Dir.Path().string() + "/";

  const auto Plain = InShell(Dir.Path(), "*.mp3");
  for (const auto& Name : Names) {
    SCOPED_TRACE(Name);
    std::string Record = "\n";
    Record.append(Folder).append(Name).append("\nnot LAME\n\n");
    std::size_t Count = 0;
    for (std::size_t At = Plain.Bytes.find(Record); At != std::string::npos;
         At = Plain.Bytes.find(Record, At + 1))
      ++Count;
    EXPECT_EQ(Count, 1u);
  }

  const auto Json = InShell(Dir.Path(), "--json *.mp3");
  EXPECT_EQ(Json.ExitCode, 0);
  Lines Want;
  for (const auto& Name : Names)
    Want.push_back(Hex(Folder + Name) + "|not LAME|None|None");
  auto Got = JsonFields(Json.Bytes);
  std::ranges::sort(Got);
  std::ranges::sort(Want);
  EXPECT_EQ(Got, Want);
  // The escapes JSON.stringify writes: a newline, a stray byte.
  EXPECT_NE(Json.Bytes.find("new\\nline.mp3"), std::string::npos);
  EXPECT_NE(Json.Bytes.find("caf\\udce9.mp3"), std::string::npos);
}

// Below a named file's folder its plain name is looked for, letter case ignored, "?" and "*"
// as themselves; a file in the named file's own folder whose name differs in case is not it.
TEST(CommandLine, RecursiveLooksForTheNameAsItStands) {
  const TempDir Dir;
  for (const char* Name : {"Why?.mp3", "WHY?.mp3", "Whys.mp3", "sub/WHY?.mp3", "sub/why?.MP3x",
                           "sub/whyz.mp3", "sub/deeper/why?.mp3"})
    Dir.Write(Name, Junk);
  const std::string Root = Dir.Path().string();
  const auto Got = Paths(FileLines(RunProgram(PADPROBE_EXE, {"--recursive", Root + "/Why?.mp3"})));
  EXPECT_EQ(Got,
            (Lines{Root + "/Why?.mp3", Root + "/sub/WHY?.mp3", Root + "/sub/deeper/why?.mp3"}));
}

// The reason of a "could not read file" in the JSON form; the file its user may not read is
// run as nobody.
TEST(CommandLine, JsonGivesTheReasonOfEachUnreadableFile) {
  const TempDir Dir;
  const std::string Root = Dir.Path().string();
  std::filesystem::permissions(Dir.Path(), std::filesystem::perms::all);
  std::filesystem::create_symlink(Root + "/nowhere", Root + "/dangling.mp3");
  std::filesystem::create_symlink(Root + "/loop.mp3", Root + "/loop.mp3");
  ASSERT_EQ(::mkfifo((Root + "/fifo.mp3").c_str(), 0644), 0);
  Dir.Write("secret.mp3", Junk);
  std::filesystem::permissions(Root + "/secret.mp3", std::filesystem::perms::none);
  const auto Record = [&](const char* Name, const char* Reason) {
    return std::string(R"({"path":")") + Root + "/" + Name +
           R"(","verdict":"could not read file","version":null,"reason":")" + Reason + "\"}";
  };
  struct Case {
    const char* Name;
    const char* Reason;
  };
  const auto Cases = std::to_array<Case>({
      {"dangling.mp3", "No such file or directory"},
      {"loop.mp3", "Too many levels of symbolic links"},
      {"fifo.mp3", "not a regular file"},
      {"secret.mp3", "Permission denied"},
  });
  // Root reads every file: the program runs as nobody then. A user who is not root already
  // cannot read a file of no permissions, and cannot become another.
  const bool AsRoot = ::geteuid() == 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Target = Root + "/" + C.Name;
    const auto Result =
        AsRoot ? RunProgram("/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup",
                                                 "--clear-groups", PADPROBE_EXE, "--json", Target})
               : RunProgram(PADPROBE_EXE, {"--json", Target});
    EXPECT_EQ(Result.Bytes, Record(C.Name, C.Reason) + "\n");
    EXPECT_EQ(Result.ExitCode, 0);
  }
}

// Each JSON verdict is the default form's line for the same file, its version what follows
// "LAME ".
TEST(CommandLine, JsonVerdictsAreTheDefaultFormsLines) {
  const auto Plain = FileLines(RunProgram(PADPROBE_EXE, {"--recursive", PADPROBE_TEST_DATA}));
  const auto Json =
      JsonFields(RunProgram(PADPROBE_EXE, {"--json", "--recursive", PADPROBE_TEST_DATA}).Bytes);
  ASSERT_EQ(Json.size(), Plain.size());
  ASSERT_GT(Plain.size(), 3u);
  for (std::size_t I = 0; I < Plain.size(); ++I) {
    const std::string& V = Plain[I].Verdict;
    const bool Versioned = V.starts_with("LAME ") && V != "LAME version not known";
    std::string Reason = "None";
    if (V == "could not read file")
      Reason = Json[I].substr(Json[I].rfind('|') + 1);
    std::string Want = Hex(Plain[I].Path);
    Want.append("|").append(V).append("|").append(Versioned ? V.substr(5) : "None");
    Want.append("|").append(Reason);
    EXPECT_EQ(Json[I], Want);
  }
}

// The same argument vectors in both forms: the JSON form's exit status and messages on standard
// error; the default form ends with 0 and writes nothing to standard error.
TEST(CommandLine, ExitStatusOfEachForm) {
  const TempDir Dir;
  const std::string Root = Dir.Path().string() + "/";
  Dir.Write("a.mp3", Junk);
  Dir.Write("cover.jpg", Junk);
  Dir.MakeDir("empty");
  const std::string Usage = "Usage: Padprobe [--recursive] <filename|folder>\n"
                            "       Wildcards are supported in the filename\n";
  const std::string NotMp3 = "Padprobe.exe operates on .mp3 files only\n\n" + Usage;
  const std::string NoMatch = Usage + "\nNo matching .mp3 files found\n";
  struct Case {
    const char* Name;
    Lines Args;
    int Status;
    std::string Errors;
  };
  const std::vector<Case> Cases = {
      {"a file", {Root + "a.mp3"}, 0, ""},
      {"a file beside one passed over", {Root + "cover.jpg", Root + "a.mp3"}, 0, ""},
      {"no target", {}, 2, Usage},
      {"not .mp3", {Root + "x.wav"}, 2, NotMp3},
      {".MP3 alone keeps the exact check", {Root + "A.MP3"}, 2, NotMp3},
      {"none taken", {Root + "cover.jpg", Root + "notes.txt"}, 2, NotMp3},
      {"nothing matched", {Root + "none*.mp3"}, 1, NoMatch},
      {"an empty folder", {"--recursive", Root + "empty"}, 1, NoMatch},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto Plain = RunProgram(PADPROBE_EXE, C.Args);
    EXPECT_EQ(Plain.ExitCode, 0);
    EXPECT_EQ(Plain.ErrBytes, "");
    Lines JsonArgs = {"--json"};
    JsonArgs.insert(JsonArgs.end(), C.Args.begin(), C.Args.end());
    const auto Json = RunProgram(PADPROBE_EXE, JsonArgs);
    EXPECT_EQ(Json.ExitCode, C.Status);
    EXPECT_EQ(Json.ErrBytes, C.Errors);
    if (C.Status != 0) {
      EXPECT_EQ(Json.Bytes, "");
    }
  }
}

// Runs the program over Folder with standard output on a pipe read only after the program has
// filled it and then waited longer than the progress waits, standard error to ErrFd (and
// standard output too when OutToErr): what standard error got is read from ErrRead.
std::string RunStalled(const std::string& Folder, int ErrFd, int ErrRead, bool OutToErr) {
  std::array<int, 2> Pipe{};
  if (::pipe(Pipe.data()) != 0)
    return {};
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, OutToErr ? ErrFd : Pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&Actions, ErrFd, STDERR_FILENO);
  std::vector<std::string> Storage;
  auto Argv = ArgumentVector(PADPROBE_EXE, {"--json", Folder}, Storage);
  pid_t Pid = 0;
  const int Spawned = posix_spawn(&Pid, PADPROBE_EXE, &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  ::close(Pipe[1]);
  if (Spawned != 0) {
    ::close(Pipe[0]);
    return {};
  }
  // The pipe full (or, with standard output on the terminal, the terminal's buffer), the
  // program waits in a write; the clock passes the progress's first half second meanwhile.
  ::usleep(700000);
  std::string Errors;
  std::array<char, 65536> Buffer{};
  bool OutOpen = true;
  while (true) {
    std::array<pollfd, 2> Wait = {pollfd{OutOpen ? Pipe[0] : -1, POLLIN, 0},
                                  pollfd{ErrRead, POLLIN, 0}};
    if (::poll(Wait.data(), Wait.size(), 5000) <= 0)
      break;
    if ((Wait[0].revents & (POLLIN | POLLHUP)) != 0) {
      OutOpen = ::read(Pipe[0], Buffer.data(), Buffer.size()) > 0;
    }
    if ((Wait[1].revents & POLLIN) != 0) {
      const ssize_t Got = ::read(ErrRead, Buffer.data(), Buffer.size());
      if (Got > 0)
        Errors.append(Buffer.data(), static_cast<std::size_t>(Got));
    } else if ((Wait[1].revents & (POLLHUP | POLLERR)) != 0 && !OutOpen) {
      break;
    }
    int Status = 0;
    if (!OutOpen && ::waitpid(Pid, &Status, WNOHANG) == Pid) {
      Pid = 0;
      // What is left on standard error.
      while (::poll(Wait.data() + 1, 1, 100) > 0 && (Wait[1].revents & POLLIN) != 0) {
        const ssize_t Got = ::read(ErrRead, Buffer.data(), Buffer.size());
        if (Got <= 0)
          break;
        Errors.append(Buffer.data(), static_cast<std::size_t>(Got));
      }
      break;
    }
  }
  ::close(Pipe[0]);
  if (Pid != 0)
    ::waitpid(Pid, nullptr, 0);
  return Errors;
}

TEST(CommandLine, ProgressOnlyOnATerminalsStandardErrorBesideRedirectedOutput) {
  const TempDir Dir;
  // More JSON lines than a pipe holds.
  for (int I = 0; I < 1500; ++I)
    Dir.Write("folder\xE9/track" + std::to_string(I) + ".mp3", Junk);
  const std::string Folder = Dir.Path().string() + "/folder\xE9";
  termios Raw{};
  ::cfmakeraw(&Raw);
  winsize Size{};
  Size.ws_col = 200;
  Size.ws_row = 24;
  {
    SCOPED_TRACE("standard error a terminal, standard output a pipe");
    int Master = -1;
    int Slave = -1;
    ASSERT_EQ(::openpty(&Master, &Slave, nullptr, &Raw, &Size), 0);
    const std::string Errors = RunStalled(Folder, Slave, Master, false);
    ::close(Slave);
    ::close(Master);
    // Rewritten in place, cut to the width, the folder in the terminal's safe form, and erased.
    ASSERT_NE(Errors.find('\r'), std::string::npos) << Errors;
    EXPECT_NE(Errors.find(" files/s: "), std::string::npos) << Errors;
    EXPECT_NE(Errors.find("\xEF\xBF\xBD"), std::string::npos) << Errors;
    EXPECT_TRUE(Errors.ends_with("\r\x1b[K")) << Errors;
    std::size_t Start = 0;
    while ((Start = Errors.find('\r', Start)) != std::string::npos) {
      const std::size_t End = Errors.find("\x1b[K", Start);
      ASSERT_NE(End, std::string::npos);
      // 199 columns at most: one byte each here, but three for U+FFFD.
      EXPECT_LE(End - Start - 1, 199u + 2);
      Start = End;
    }
  }
  {
    SCOPED_TRACE("standard error a file");
    const TempDir Out;
    const int Fd = ::open((Out.Path() / "err").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(Fd, 0);
    const std::string Errors = RunStalled(Folder, Fd, Fd, false);
    ::close(Fd);
    EXPECT_TRUE(ReadAll(Out.Path() / "err").empty());
    EXPECT_EQ(Errors, "");
  }
  {
    SCOPED_TRACE("standard output the same terminal");
    int Master = -1;
    int Slave = -1;
    ASSERT_EQ(::openpty(&Master, &Slave, nullptr, &Raw, &Size), 0);
    const std::string Bytes = RunStalled(Folder, Slave, Master, true);
    ::close(Slave);
    ::close(Master);
    EXPECT_NE(Bytes.find("track"), std::string::npos);
    EXPECT_EQ(Bytes.find("files/s"), std::string::npos);
    EXPECT_EQ(Bytes.find("\x1b[K"), std::string::npos);
  }
}

} // namespace
} // namespace padprobe::test
