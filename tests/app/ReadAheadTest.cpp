// Files in flight: the output is the same, in the same order, whatever the number of files read
// ahead, and files that change between their listing and their analysis get a sound verdict.

#include "app/ReadAhead.h"

#include "app/FileVerdict.h"
#include "app/FolderWalk.h"
#include "console/NativeNames.h"
#include "console/ResourceLimits.h"
#include "console/Thread.h"
#include "console/WideConsole.h"
#include "tests/support/CaptureStdOut.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

namespace fs = std::filesystem;

const fs::path Fixtures = fs::path(PADPROBE_TEST_DATA) / "e2e";

// How long a run may take at most: a run that is not over by then has lost a wake-up.
constexpr auto RunPatience = std::chrono::seconds(20);

// Runs Body; one that has not returned within RunPatience ends the test process at once with a
// failure, so that a lost wake-up fails in seconds rather than hanging the suite.
template <typename F>
void WithinPatience(F Body) {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Ended = false;
  std::thread Watchdog([&] {
    std::unique_lock Guard(Lock);
    if (!Changed.wait_for(Guard, RunPatience, [&] { return Ended; })) {
      std::fputs("the run did not end: a lost wake-up\n", stderr);
      std::_Exit(1);
    }
  });
  Body();
  {
    const std::lock_guard Guard(Lock);
    Ended = true;
  }
  Changed.notify_all();
  Watchdog.join();
}

constexpr auto Starts = std::to_array({TLookAheadStart::AtOnce, TLookAheadStart::AtAWait});

// Depths with the start of the look-ahead: one file at a time, many from the start, many late.
struct TDepthAndStart {
  std::size_t Depth;
  TLookAheadStart Start;
};
constexpr auto DepthsAndStarts = std::to_array<TDepthAndStart>(
    {{1, TLookAheadStart::AtOnce}, {32, TLookAheadStart::AtOnce}, {32, TLookAheadStart::AtAWait}});

// What a trace adds for a late start.
const char* Late(TLookAheadStart Start) {
  return Start == TLookAheadStart::AtAWait ? " late" : "";
}

std::string Printed(const TFileWalk& Walk, const TVerdictStep& Step, std::size_t FilesInFlight,
                    bool* Found = nullptr, std::optional<TLookAheadBounds> Bounds = std::nullopt,
                    TLookAheadStart Start = TLookAheadStart::AtOnce) {
  return test::CaptureStdOut([&] {
    StdOut = std::make_unique<TWideStdOut>();
    WithinPatience([&] {
      const bool Matched = PrintVerdictsAhead(Walk, Step, FilesInFlight, Start, Bounds);
      if (Found != nullptr)
        *Found = Matched;
    });
    StdOut.reset();
  });
}

// What a run prints that may end by throwing an E, which goes to OnThrown.
template <typename E, typename H>
std::string PrintedCatching(const TFileWalk& Walk, const TVerdictStep& Step,
                            std::size_t FilesInFlight, H OnThrown,
                            TLookAheadStart Start = TLookAheadStart::AtOnce) {
  return test::CaptureStdOut([&] {
    StdOut = std::make_unique<TWideStdOut>();
    WithinPatience([&] {
      try {
        (void)PrintVerdictsAhead(Walk, Step, FilesInFlight, Start);
      } catch (const E& Error) {
        OnThrown(Error);
      }
    });
    StdOut.reset();
  });
}

// The I-th file of the numbered walks: /music/fI.mp3.
std::string NumberedPath(std::integral auto I) {
  return "/music/f" + std::to_string(I) + ".mp3";
}

using test::EntriesOf;

// How long a test waits for what should happen at once: long enough for a loaded machine, short
// enough that a fault fails the test rather than hanging it.
constexpr auto Patience = std::chrono::seconds(10);

// The threads of the process once every joined one has left the system's list: a join returns
// once the thread's code has ended, a little before the system has torn the thread down (its own
// descriptor table, for one, is closed after that). Gives the count once it is at most Most, or
// the last count after Patience. A count taken before may hold a thread still being torn down:
// so at most, not exactly.
std::size_t TasksSettlingAtMost(std::size_t Most) {
  const auto Deadline = std::chrono::steady_clock::now() + Patience;
  std::size_t Tasks = EntriesOf("/proc/self/task");
  while (Tasks > Most && std::chrono::steady_clock::now() < Deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Tasks = EntriesOf("/proc/self/task");
  }
  return Tasks;
}

// A gate that opens once and stays open; waits on it give up at a deadline.
class TLatch {
public:
  void Open() {
    const std::lock_guard Guard(Lock);
    IsOpen = true;
    Opened.notify_all();
  }
  // Gives false when the gate did not open in time.
  bool WaitOpen(std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::now() +
                                                                 Patience) {
    std::unique_lock Guard(Lock);
    return Opened.wait_until(Guard, Deadline, [this] { return IsOpen; });
  }

private:
  std::mutex Lock;
  std::condition_variable Opened;
  bool IsOpen = false;
};

// A walk that gives /music/f0.mp3 ... in order.
TFileWalk NumberedWalk(int Count, std::chrono::microseconds Pause = {}) {
  return [Count, Pause](const TFileSink& OnFile) {
    for (int I = 0; I < Count; ++I) {
      if (Pause.count() > 0)
        std::this_thread::sleep_for(Pause);
      if (!OnFile(Widen(NumberedPath(I))))
        return true;
    }
    return true;
  };
}

int NumberOf(const WideString& Path) {
  const ByteString Name = NarrowEachUnit(Path);
  return std::stoi(Name.substr(Name.find('f') + 1));
}

// Limits the thread starts for its scope.
class ThreadStarts {
public:
  explicit ThreadStarts(long Allowed) { LimitThreadStartsForTesting(Allowed); }
  ~ThreadStarts() { LimitThreadStartsForTesting(-1); }
  ThreadStarts(const ThreadStarts&) = delete;
  ThreadStarts& operator=(const ThreadStarts&) = delete;
};

TEST(ReadAhead, FilesInFlightFromTheSetting) {
  struct Case {
    const char* Setting;
    std::size_t Want;
  };
  const auto Cases = std::to_array<Case>({
      {nullptr, MaxFilesInFlight},
      {"", MaxFilesInFlight},
      {"1", 1},
      {"7", 7},
      {"256", 256},
      {"257", 256},
      {"99999999999999999999999", 256},
      {"0", MaxFilesInFlight},
      {"-4", MaxFilesInFlight},
      {" 8", MaxFilesInFlight},
      {"8 ", MaxFilesInFlight},
      {"8x", MaxFilesInFlight},
      {"+8", MaxFilesInFlight},
      {"0x10", MaxFilesInFlight},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Setting == nullptr ? "(none)" : C.Setting);
    EXPECT_EQ(FilesInFlightFrom(C.Setting), C.Want);
  }
}

// Files whose steps take uneven times, one that throws, and the walk's own error at its end:
// every depth prints the same bytes as one file at a time.
TEST(ReadAhead, EveryDepthPrintsWhatOneAtATimePrints) {
  constexpr int Count = 600;
  const TFileWalk Walk = [](const TFileSink& OnFile) {
    for (int I = 0; I < Count; ++I) {
      if (!OnFile(Widen(NumberedPath(I))))
        return true;
    }
    return true;
  };
  const TVerdictStep Step = [](const WideString& Path) -> ByteString {
    const ByteString Name = NarrowEachUnit(Path);
    const int I = std::stoi(Name.substr(Name.find('f') + 1));
    if (I % 97 == 5)
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    if (I == 300)
      throw std::runtime_error("analysis of " + Name + " failed: 100%s");
    return "LAME 3." + std::to_string(I);
  };
  const std::string OneAtATime = Printed(Walk, Step, 1);
  const auto Lines = test::OutputLines(OneAtATime);
  ASSERT_EQ(Lines.size(), 3u * Count);
  EXPECT_EQ(Lines[900], "/music/f300.mp3");
  EXPECT_EQ(Lines[901], "ERROR: analysis of /music/f300.mp3 failed: 100%s");
  EXPECT_EQ(Lines[903], "/music/f301.mp3");
  EXPECT_EQ(Lines[904], "LAME 3.301");
  for (const auto Start : Starts) {
    for (const std::size_t Depth : {2u, 3u, 32u, 256u}) {
      SCOPED_TRACE(testing::Message() << Depth << Late(Start));
      bool Found = false;
      EXPECT_EQ(Printed(Walk, Step, Depth, &Found, std::nullopt, Start), OneAtATime);
      EXPECT_TRUE(Found);
    }
  }
}

// The walk fails while every file it gave is still being analysed: each step holds until the
// walk's error is out. The files come first, then the error, at every depth.
TEST(ReadAhead, WalkErrorComesAfterTheFilesListedBeforeIt) {
  for (const auto Start : Starts) {
    for (const std::size_t Depth : {1u, 2u, 32u, 256u}) {
      SCOPED_TRACE(testing::Message() << Depth << Late(Start));
      TLatch WalkFailed;
      const auto Deadline = std::chrono::steady_clock::now() + Patience;
      const TFileWalk Walk = [&](const TFileSink& OnFile) -> bool {
        for (int I = 0; I < 50; ++I)
          OnFile(Widen("/f" + std::to_string(I)));
        WalkFailed.Open();
        throw std::runtime_error("folder gone");
      };
      // One file at a time analyses each file before the walk goes on; so does a look-ahead
      // that starts late with its first file.
      const TVerdictStep Step = [&](const WideString& Path) -> ByteString {
        if (Depth > 1 && !(Start == TLookAheadStart::AtAWait && Path == u"/f0") &&
            !WalkFailed.WaitOpen(Deadline))
          return "walk did not fail";
        return "not LAME";
      };
      std::string Error;
      const auto Bytes = PrintedCatching<std::exception>(
          Walk, Step, Depth, [&](const std::exception& E) { Error = E.what(); }, Start);
      EXPECT_EQ(Error, "folder gone");
      const auto Lines = test::OutputLines(Bytes);
      ASSERT_EQ(Lines.size(), 150u);
      for (std::size_t I = 0; I < 50; ++I) {
        EXPECT_EQ(Lines[3 * I], "/f" + std::to_string(I));
        EXPECT_EQ(Lines[3 * I + 1], "not LAME");
      }
    }
  }
}

void MakeFifo(const fs::path& Path) {
  ASSERT_EQ(::mkfifo(Path.c_str(), 0600), 0);
}

// Each file's path line is out before its verdict is waited for: the step of a file holds until
// its path has reached the reader of the output.
TEST(ReadAhead, PathLineIsOutBeforeTheWaitForTheFile) {
  const std::vector<WideString> Paths = {u"/music/a.mp3", u"/music/b.mp3", u"/music/c.mp3"};
  for (const std::size_t Depth : {1u, 4u}) {
    SCOPED_TRACE(Depth);
    std::map<WideString, std::promise<void>> Seen;
    std::map<WideString, std::shared_future<void>> SeenFuture;
    for (const auto& P : Paths)
      SeenFuture.emplace(P, Seen[P].get_future().share());
    std::array<int, 2> Pipe{};
    ASSERT_EQ(::pipe(Pipe.data()), 0);
    std::string Bytes;
    std::thread Watcher([&] {
      std::array<char, 512> Chunk{};
      ssize_t Got = 0;
      while ((Got = ::read(Pipe[0], Chunk.data(), Chunk.size())) > 0) {
        Bytes.append(Chunk.data(), static_cast<std::size_t>(Got));
        if (!Bytes.ends_with('\n'))
          continue;
        for (const auto& Line : test::OutputLines(Bytes)) {
          const auto Wide = Widen(Line);
          if (Seen.contains(Wide) &&
              SeenFuture.at(Wide).wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            Seen.at(Wide).set_value();
        }
      }
    });
    const TFileWalk Walk = [&](const TFileSink& OnFile) {
      for (const auto& P : Paths)
        OnFile(WideString(P));
      return true;
    };
    const TVerdictStep Step = [&](const WideString& Path) -> ByteString {
      if (SeenFuture.at(Path).wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return "path line not out";
      return "seen";
    };
    test::WithStdOut(Pipe[1], [&] {
      StdOut = std::make_unique<TWideStdOut>();
      (void)PrintVerdictsAhead(Walk, Step, Depth);
      StdOut.reset();
    });
    // The pipe's last writer gone, the watcher reads to its end.
    ::close(Pipe[1]);
    Watcher.join();
    ::close(Pipe[0]);
    const auto Lines = test::OutputLines(Bytes);
    ASSERT_EQ(Lines.size(), 3 * Paths.size());
    for (std::size_t I = 0; I < Paths.size(); ++I)
      EXPECT_EQ(Lines[3 * I + 1], "seen") << Lines[3 * I];
  }
}

// Each file is changed after the walk listed it and before a reader opens it; the reader is
// held back until then. The verdict is the one the changed file gives, never a crash.
TEST(ReadAhead, FilesChangedAfterTheirListingGetASoundVerdict) {
  struct Case {
    const char* Change;
    void (*Apply)(const fs::path&);
    const char* Want; // empty: whatever the changed file gives by itself
  };
  const auto Cases = std::to_array<Case>({
      {"removed", [](const fs::path& P) { fs::remove(P); }, "could not read file"},
      {"truncated", [](const fs::path& P) { fs::resize_file(P, 0); }, "not LAME"},
      {"fifo",
       [](const fs::path& P) {
         fs::remove(P);
         MakeFifo(P);
       },
       "could not read file"},
      {"folder",
       [](const fs::path& P) {
         fs::remove(P);
         fs::create_directory(P);
       },
       "could not read file"},
      {"grown",
       [](const fs::path& P) {
         std::ofstream(P, std::ios::app | std::ios::binary) << std::string(20000, 'x');
       },
       ""},
      {"replaced",
       [](const fs::path& P) {
         fs::copy_file(Fixtures / "lame_lyrics3_lame_text.mp3", P,
                       fs::copy_options::overwrite_existing);
       },
       "LAME 3.98r"},
  });
  const test::TempDir Dir;
  std::vector<fs::path> Paths;
  Paths.reserve(Cases.size());
  for (const auto& C : Cases) {
    Paths.push_back(Dir.Write(std::string(C.Change) + ".mp3",
                              test::ReadAll(Fixtures / "lame_cbr128_js_44k.mp3")));
  }

  std::vector<std::promise<void>> Changes(Paths.size());
  std::map<WideString, std::shared_future<void>> Changed;
  for (std::size_t I = 0; I < Paths.size(); ++I)
    Changed.emplace(test::Wide(Paths[I]), Changes[I].get_future().share());
  const TFileWalk Walk = [&](const TFileSink& OnFile) {
    for (std::size_t I = 0; I < Paths.size(); ++I) {
      if (!OnFile(test::Wide(Paths[I])))
        return true;
      Cases[I].Apply(Paths[I]);
      Changes[I].set_value();
    }
    return true;
  };
  const TVerdictStep Step = [&](const WideString& Path) {
    Changed.at(Path).wait();
    return FileVerdict(Path);
  };
  const auto Lines = test::OutputLines(Printed(Walk, Step, 4));
  ASSERT_EQ(Lines.size(), 3 * Paths.size());
  for (std::size_t I = 0; I < Paths.size(); ++I) {
    SCOPED_TRACE(Cases[I].Change);
    EXPECT_EQ(Lines[3 * I], Paths[I].string());
    const std::string Want =
        *Cases[I].Want != 0 ? Cases[I].Want : FileVerdict(test::Wide(Paths[I])).Line;
    EXPECT_EQ(Lines[3 * I + 1], Want);
  }
}

// Started late, the look-ahead waits for the first file that is not at hand (here one gone since
// its listing): until then each file is analysed on the calling thread and no thread starts; after
// it, the caller only walks. The bytes, and the walk's error at its end, are those of one file at
// a time either way. A name's lookup from the cache alone may miss now and then for no fault of
// the file (a rename or a mount elsewhere meanwhile): then the look-ahead starts sooner, so a run
// may be tried again until the switch comes where the files say.
TEST(ReadAhead, LateStartGoesInTurnWhileFilesAreAtHand) {
  constexpr std::size_t Count = 40;
  constexpr int Tries = 5;
  const test::TempDir Dir;
  std::vector<WideString> Paths;
  for (std::size_t I = 0; I < Count; ++I) {
    Paths.push_back(test::Wide(Dir.Write("f" + std::to_string(I) + ".mp3",
                                         test::ReadAll(Fixtures / "lame_cbr128_js_44k.mp3"))));
  }
  struct Case {
    std::optional<std::size_t> Gone;
    bool WalkFails;
  };
  const auto Cases = std::to_array<Case>({{{}, false}, {25, false}, {{}, true}, {25, true}});
  const auto Caller = std::this_thread::get_id();
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Gone.value_or(0) << " " << C.WalkFails);
    std::vector<WideString> Walked = Paths;
    if (C.Gone)
      Walked[*C.Gone] = test::Wide(Dir.Path() / "gone.mp3");
    std::map<WideString, std::size_t> Index;
    for (std::size_t I = 0; I < Count; ++I)
      Index.emplace(Walked[I], I);
    // Each written by the one thread that analyses its file, and read once the run is over.
    std::vector<char> OnCaller(Count);
    const TFileWalk Walk = [&](const TFileSink& OnFile) {
      for (const WideString& Path : Walked) {
        if (!OnFile(WideString(Path)))
          return true;
      }
      if (C.WalkFails)
        throw std::runtime_error("folder gone");
      return true;
    };
    const TVerdictStep Step = [&](const WideString& Path) {
      OnCaller[Index.at(Path)] = std::this_thread::get_id() == Caller ? 1 : 0;
      return FileVerdict(Path);
    };
    std::vector<std::string> Errors;
    const auto OnError = [&](const std::exception& E) { Errors.emplace_back(E.what()); };
    const std::string OneAtATime = PrintedCatching<std::exception>(Walk, Step, 1, OnError);
    // The files analysed on the calling thread come first; after the last of them, none is.
    const std::size_t Want = C.Gone ? *C.Gone + 1 : Count;
    bool SwitchedWhereWanted = false;
    std::size_t Runs = 1;
    for (int Try = 0; Try < Tries && !SwitchedWhereWanted; ++Try, ++Runs) {
      const long Before = ThreadsStartedForTesting();
      EXPECT_EQ(PrintedCatching<std::exception>(Walk, Step, 32, OnError, TLookAheadStart::AtAWait),
                OneAtATime);
      const bool Started = ThreadsStartedForTesting() > Before;
      const auto FirstOff = std::find(OnCaller.begin(), OnCaller.end(), 0);
      EXPECT_TRUE(std::all_of(FirstOff, OnCaller.end(), [](char On) { return On == 0; }));
      const auto InTurn = static_cast<std::size_t>(FirstOff - OnCaller.begin());
      EXPECT_TRUE(Started || InTurn == Count);
      EXPECT_LE(InTurn, Want);
      SwitchedWhereWanted = InTurn == Want && Started == (Want < Count);
    }
    EXPECT_TRUE(SwitchedWhereWanted) << "in " << Tries << " tries";
    EXPECT_EQ(Errors, std::vector<std::string>(C.WalkFails ? Runs : 0, "folder gone"));
  }
}

// Twenty thousand files through the real walk: every one printed once, and the run leaves no
// thread and no open handle behind.
TEST(ReadAhead, ManyFilesLeaveNoThreadOrHandleBehind) {
  const test::TempDir Dir;
  const auto Source = Dir.Write("source.bin", test::ReadAll(Fixtures / "lame_vbr_v9.mp3"));
#ifdef PADPROBE_SANITIZED
  constexpr int Count = 2000;
#else
  constexpr int Count = 20000;
#endif
  for (int I = 0; I < Count; ++I) {
    const fs::path Folder = Dir.Path() / "tree" / ("a" + std::to_string(I / 2000)) /
                            ("b" + std::to_string(I / 100 % 20));
    if (I % 100 == 0)
      fs::create_directories(Folder);
    fs::create_hard_link(Source, Folder / ("t" + std::to_string(I) + ".mp3"));
  }
  // A first run starts whatever threads the runtime keeps for itself.
  (void)Printed([](const TFileSink& OnFile) { return OnFile(u"/nonexistent-padprobe/x.mp3"); },
                FileVerdict, 2);
  const std::size_t Threads = EntriesOf("/proc/self/task");
  const std::size_t Handles = EntriesOf("/proc/self/fd");
  bool Found = false;
  const auto Bytes = test::CaptureStdOut([&] {
    StdOut = std::make_unique<TWideStdOut>();
    Found = ProcessFolder(test::Wide(Dir.Path() / "tree") + u"/*.mp3", true, FileVerdict,
                          MaxFilesInFlight);
    StdOut.reset();
  });
  EXPECT_TRUE(Found);
  EXPECT_LE(TasksSettlingAtMost(Threads), Threads);
  EXPECT_EQ(EntriesOf("/proc/self/fd"), Handles);
  const auto Lines = test::OutputLines(Bytes);
  ASSERT_EQ(Lines.size(), 3u * Count);
  std::set<std::string> Paths;
  for (std::size_t I = 0; I < Lines.size(); I += 3) {
    Paths.insert(Lines[I]);
    ASSERT_EQ(Lines[I + 1], "LAME 3.100") << Lines[I];
  }
  EXPECT_EQ(Paths.size(), std::size_t{Count});
}

// Each thread that ran a step is gone when the call returns, also when the call ends by an
// exception: a thread's own objects end only as it ends, here slowly.
TEST(ReadAhead, EveryThreadHasEndedWhenTheCallReturns) {
  static std::atomic<int> Live = 0;
  struct ThreadMark {
    ThreadMark() { ++Live; }
    ~ThreadMark() {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      --Live;
    }
    ThreadMark(const ThreadMark&) = delete;
    ThreadMark& operator=(const ThreadMark&) = delete;
  };
  const auto Caller = std::this_thread::get_id();
  std::atomic<int> Threads = 0;
  const TVerdictStep Step = [&](const WideString& Path) -> ByteString {
    if (std::this_thread::get_id() != Caller) {
      thread_local ThreadMark Mark;
      ++Threads;
    }
    // Long enough to count as waiting for storage, so that readers are called.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (NumberOf(Path) == 150)
      throw 150; // no message: passes on out of the call
    return "not LAME";
  };
  // A first run starts whatever threads the runtime keeps for itself.
  (void)Printed(NumberedWalk(50), Step, 2);
  const std::size_t Before = EntriesOf("/proc/self/task");
  for (const auto Start : Starts) {
    for (const int Count : {100, 400}) {
      for (const std::size_t Depth : {2u, 32u}) {
        SCOPED_TRACE(testing::Message() << Count << " files at depth " << Depth << Late(Start));
        Threads = 0;
        bool Threw = false;
        (void)PrintedCatching<int>(
            NumberedWalk(Count), Step, Depth, [&](int) { Threw = true; }, Start);
        EXPECT_EQ(Threw, Count > 150);
        EXPECT_GT(Threads.load(), 0) << "no reader ran";
        EXPECT_EQ(Live.load(), 0);
        EXPECT_LE(TasksSettlingAtMost(Before), Before);
      }
    }
  }
}

// The output's reader goes away: the walk is told to stop, and the call returns long before the
// walk would have ended.
TEST(ReadAhead, ClosedOutputEndsTheRun) {
  constexpr int Count = 1000000;
  for (const auto& Setting : DepthsAndStarts) {
    const std::size_t Depth = Setting.Depth;
    const TLookAheadStart Start = Setting.Start;
    SCOPED_TRACE(testing::Message() << Depth << Late(Start));
    std::array<int, 2> Pipe{};
    ASSERT_EQ(::pipe(Pipe.data()), 0);
    ::close(Pipe[0]);
    std::atomic<int> Given = 0;
    const TFileWalk Walk = [&](const TFileSink& OnFile) {
      for (int I = 0; I < Count; ++I) {
        ++Given;
        if (!OnFile(Widen(NumberedPath(I))))
          return true;
      }
      return true;
    };
    bool Closed = false;
    test::WithStdOut(Pipe[1], [&] {
      StdOut = std::make_unique<TWideStdOut>();
      (void)PrintVerdictsAhead(
          Walk, [](const WideString&) { return ByteString("not LAME"); }, Depth, Start);
      Closed = OutputClosed();
      StdOut.reset();
    });
    ::close(Pipe[1]);
    EXPECT_TRUE(Closed);
    EXPECT_LT(Given.load(), 20000);
  }
}

// Steps that each wait until Needed of them run at once, or until Patience has passed: the
// verdict says which.
class TTogether {
public:
  explicit TTogether(int Needed) : Wanted(Needed) {}
  TVerdictStep Step() {
    return [this](const WideString&) -> ByteString {
      std::unique_lock Guard(Lock);
      if (++InStep >= Wanted) {
        Seen = true;
        Changed.notify_all();
      }
      const bool Together = Changed.wait_until(Guard, Deadline, [&] { return Seen; });
      --InStep;
      return Together ? "together" : "alone";
    };
  }

private:
  const int Wanted;
  const std::chrono::steady_clock::time_point Deadline =
      std::chrono::steady_clock::now() + Patience;
  std::mutex Lock;
  std::condition_variable Changed;
  int InStep = 0;
  bool Seen = false;
};

// Several readers work at once: each step holds until it has seen three steps at once, or
// gives up at a deadline. The walk is slow enough that files in their steps count as waiting.
TEST(ReadAhead, ReadersWorkSideBySide) {
  TTogether Three(3);
  const auto Lines =
      test::OutputLines(Printed(NumberedWalk(64, std::chrono::microseconds(500)), Three.Step(), 4));
  ASSERT_EQ(Lines.size(), 3u * 64);
  for (std::size_t I = 0; I < 64; ++I)
    EXPECT_EQ(Lines[3 * I + 1], "together") << Lines[3 * I];
}

// A few files listed at once, whose steps each wait for another to run beside them: a reader is
// started for the first file that waits, so they do not go one after another on the output.
TEST(ReadAhead, FewFilesListedAtOnceAreReadSideBySide) {
  if (UsableCpus() < 2)
    GTEST_SKIP() << "one CPU: the output alone reads a warm file";
  TTogether Two(2);
  const auto Lines = test::OutputLines(Printed(NumberedWalk(3), Two.Step(), 4));
  ASSERT_EQ(Lines.size(), 3u * 3);
  for (std::size_t I = 0; I < 3; ++I)
    EXPECT_EQ(Lines[3 * I + 1], "together") << Lines[3 * I];
}

// One file stalls until the steps of a thousand files behind it have run: the look-ahead goes
// on far past the readers while the file it waits to print stalls, and the lines come out in
// order when it is done.
TEST(ReadAhead, StalledFileHoldsBackNoneBehindIt) {
  constexpr std::size_t Count = 2000;
  constexpr int Stalled = 5;
  constexpr int Behind = 1000;
  for (const std::size_t Depth : {2u, 8u}) {
    SCOPED_TRACE(Depth);
    std::atomic<int> Done = 0;
    TLatch Enough;
    const auto Deadline = std::chrono::steady_clock::now() + Patience;
    const TVerdictStep Step = [&](const WideString& Path) -> ByteString {
      const int I = NumberOf(Path);
      if (I == Stalled)
        return Enough.WaitOpen(Deadline) ? "stalled" : "nothing behind it went on";
      if (I > Stalled && ++Done == Behind)
        Enough.Open();
      return "LAME 3." + std::to_string(I);
    };
    const auto Lines = test::OutputLines(Printed(NumberedWalk(Count), Step, Depth));
    ASSERT_EQ(Lines.size(), 3u * Count);
    for (std::size_t I = 0; I < Count; ++I) {
      const std::size_t Row = 3 * I;
      ASSERT_EQ(Lines[Row], NumberedPath(I));
      ASSERT_EQ(Lines[Row + 1], I == Stalled ? "stalled" : "LAME 3." + std::to_string(I));
    }
  }
}

// The look-ahead keeps to its bound each time it fills, not only the first: while a file stalls,
// the walk lists no more than the bound ahead of it, and the lines come out whole and in order.
TEST(ReadAhead, LookAheadKeepsToItsBoundEachTimeItFills) {
  constexpr std::size_t Bound = MaxFilesListedAhead;
  constexpr std::size_t Count = 4 * Bound;
  constexpr auto Stalls = std::to_array<std::size_t>({0, Bound + Bound / 2, 3 * Bound - 7});
  std::atomic<std::size_t> Given = 0;
  const TFileWalk Walk = [&](const TFileSink& OnFile) {
    for (std::size_t I = 0; I < Count; ++I) {
      if (!OnFile(Widen(NumberedPath(I))))
        return true;
      Given.store(I + 1);
    }
    return true;
  };
  const TVerdictStep Step = [&](const WideString& Path) -> ByteString {
    const auto I = static_cast<std::size_t>(NumberOf(Path));
    if (std::find(Stalls.begin(), Stalls.end(), I) == Stalls.end())
      return "LAME 3." + std::to_string(I);
    // Until the walk has stood still a while, or has gone past the bound.
    const auto Deadline = std::chrono::steady_clock::now() + Patience;
    std::size_t Seen = Given.load();
    auto Moved = std::chrono::steady_clock::now();
    while (Given.load() <= I + Bound && std::chrono::steady_clock::now() < Deadline &&
           std::chrono::steady_clock::now() - Moved < std::chrono::milliseconds(20)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (Given.load() != Seen) {
        Seen = Given.load();
        Moved = std::chrono::steady_clock::now();
      }
    }
    const std::size_t Ahead = Given.load() - I;
    return Ahead <= Bound ? "held" : "listed " + std::to_string(Ahead) + " ahead";
  };
  const auto Lines = test::OutputLines(Printed(Walk, Step, 8));
  ASSERT_EQ(Lines.size(), 3u * Count);
  for (std::size_t I = 0; I < Count; ++I) {
    const std::size_t Row = 3 * I;
    ASSERT_EQ(Lines[Row], NumberedPath(I));
    const bool Stalled = std::find(Stalls.begin(), Stalls.end(), I) != Stalls.end();
    ASSERT_EQ(Lines[Row + 1], Stalled ? "held" : "LAME 3." + std::to_string(I));
  }
}

// Many short runs with no reader, one, and many, each file's step of its own short length: every
// run ends (a wake-up lost in the narrow window between a look and a wait would hang one), and
// prints its files in order. Under the thread sanitizer this is the race detector's test too.
TEST(ReadAhead, ShortRunsLoseNoWakeUp) {
  const TVerdictStep Step = [](const WideString& Path) -> ByteString {
    const int I = NumberOf(Path);
    if (I % 3 == 0)
      std::this_thread::sleep_for(std::chrono::microseconds(I % 50));
    return "LAME 3." + std::to_string(I);
  };
  for (const long Allowed : {1L, 2L, -1L}) {
    SCOPED_TRACE(Allowed);
    const ThreadStarts Limit(Allowed);
    for (int Run = 0; Run < 60; ++Run) {
      const int Count = 1 + Run % 40;
      std::string Want;
      for (int I = 0; I < Count; ++I)
        Want += NumberedPath(I) + "\nLAME 3." + std::to_string(I) + "\n\n";
      ASSERT_EQ(Printed(NumberedWalk(Count), Step, 16), Want) << "run " << Run;
    }
  }
}

// Runs Count files, the I-th of path PathOf(I), through a ring of 16 slots and 64 readers, with
// Pause(I) in the analysis of file I: every file printed in walk order with its own verdict, each
// analysed once, by its own path, never a slot the walk has not yet filled or has filled again.
void ExpectEachPrintedInTurnAndAnalysedOnce(const TFileWalk& Walk, int Count,
                                            const std::function<std::string(int)>& PathOf,
                                            const std::function<void(int)>& Pause) {
  std::vector<std::atomic<int>> Analysed(static_cast<std::size_t>(Count));
  std::atomic<int> Strays = 0;
  const TVerdictStep Step = [&](const WideString& Path) -> ByteString {
    const int I = NumberOf(Path);
    if (I < 0 || I >= Count || NarrowEachUnit(Path) != PathOf(I)) {
      ++Strays;
      return "stray";
    }
    Analysed[static_cast<std::size_t>(I)].fetch_add(1);
    Pause(I);
    return "LAME 3." + std::to_string(I);
  };
  const auto Lines = test::OutputLines(
      Printed(Walk, Step, 64, nullptr, TLookAheadBounds{16, std::size_t{1} << 20}));
  ASSERT_EQ(Lines.size(), 3u * static_cast<std::size_t>(Count));
  for (int I = 0; I < Count; ++I) {
    ASSERT_EQ(Lines[3 * static_cast<std::size_t>(I)], PathOf(I));
    ASSERT_EQ(Lines[3 * static_cast<std::size_t>(I) + 1], "LAME 3." + std::to_string(I));
  }
  ASSERT_EQ(Strays.load(), 0);
  for (int I = 0; I < Count; ++I)
    ASSERT_EQ(Analysed[static_cast<std::size_t>(I)].load(), 1) << "file " << I;
}

// A small ring that the walk goes round many times, now and then lagging, while many readers and
// the output claim the files.
TEST(ReadAhead, EachFileIsAnalysedOnceAndNoneBeforeItIsListed) {
  constexpr int Count = 3000;
  const TFileWalk Walk = [](const TFileSink& OnFile) {
    for (int I = 0; I < Count; ++I) {
      if (I % 5 == 0)
        std::this_thread::yield();
      if (!OnFile(Widen(NumberedPath(I))))
        return true;
    }
    return true;
  };
  for (int Run = 0; Run < 10; ++Run) {
    SCOPED_TRACE(Run);
    ExpectEachPrintedInTurnAndAnalysedOnce(Walk, Count, NumberedPath<int>, [](int I) {
      if (I % 7 == 0)
        std::this_thread::yield();
    });
  }
}

// The I-th file of the foldered walks, in folder I / Size (Size of them a folder):
// /music/dK/fI.mp3.
std::string FolderedPath(int I, int Size) {
  return "/music/d" + std::to_string(I / Size) + "/f" + std::to_string(I) + ".mp3";
}

TFileWalk FolderedWalk(int Count, int Size) {
  return [Count, Size](const TFileSink& OnFile) {
    for (int I = 0; I < Count; ++I) {
      if (!OnFile(Widen(FolderedPath(I, Size))))
        return true;
    }
    return true;
  };
}

// Files of the first folder, after its first few, wait until every file of the second folder is
// analysed, as where a folder's lookups queue; every file waits for storage a little, once all
// are listed. Readers that have waited go on in the second folder, though its files come later in
// walk order and more files of the first wait than there are readers; the lines come out in walk
// order.
TEST(ReadAhead, ReadersGoOnInAnotherFolderWhileOneFolderWaits) {
  constexpr int First = 40;
  constexpr int Second = 8;
  std::atomic<int> SecondDone = 0;
  TLatch AllListed;
  TLatch SecondAllDone;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const TFileWalk Walk = [&](const TFileSink& OnFile) {
    const bool Found = FolderedWalk(First + Second, First)(OnFile);
    AllListed.Open();
    return Found;
  };
  const TVerdictStep Step = [&](const WideString& Path) -> ByteString {
    const int I = NumberOf(Path);
    if (!AllListed.WaitOpen(Deadline))
      return "the walk did not end";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (I >= First) {
      if (++SecondDone == Second)
        SecondAllDone.Open();
    } else if (I >= 8 && !SecondAllDone.WaitOpen(Deadline)) {
      return "the second folder waited behind the first";
    }
    return "LAME 3." + std::to_string(I);
  };
  const auto Lines =
      test::OutputLines(Printed(Walk, Step, 8, nullptr, TLookAheadBounds{64, 1 << 20}));
  ASSERT_EQ(Lines.size(), 3u * (First + Second));
  for (int I = 0; I < First + Second; ++I) {
    ASSERT_EQ(Lines[3 * static_cast<std::size_t>(I)], FolderedPath(I, First));
    ASSERT_EQ(Lines[3 * static_cast<std::size_t>(I) + 1], "LAME 3." + std::to_string(I));
  }
}

// The same, its files in folders of 1, 3 or 7, while readers that wait for storage claim files
// across the folders beside those that claim in walk order.
TEST(ReadAhead, FilesClaimedAcrossFoldersAreAnalysedOnce) {
  constexpr int Count = 2000;
  for (const int Size : {1, 3, 7}) {
    SCOPED_TRACE(Size);
    ExpectEachPrintedInTurnAndAnalysedOnce(
        FolderedWalk(Count, Size), Count, [Size](int I) { return FolderedPath(I, Size); },
        [](int I) {
          if (I % 3 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        });
  }
}

// Long paths: the look-ahead holds no more of them than its budget of path bytes, though it
// has slots for many more; a path longer than the budget still goes, alone.
TEST(ReadAhead, PathBytesKeepToTheirBudget) {
  constexpr std::size_t PathUnits = 4000;
  constexpr std::size_t Budget = 16 * PathUnits * sizeof(char16_t);
  constexpr int Count = 200;
  const auto LongPath = [](int I) {
    const std::string Path = NumberedPath(I);
    return Path + std::string(PathUnits - Path.size(), 'x');
  };
  std::atomic<int> Given = 0;
  const TFileWalk Walk = [&](const TFileSink& OnFile) {
    for (int I = 0; I < Count; ++I) {
      if (!OnFile(Widen(LongPath(I))))
        return true;
      Given.store(I + 1);
    }
    return true;
  };
  // The first file holds until the walk has stood still a while, or has gone past the budget.
  const TVerdictStep Step = [&](const WideString& Path) -> ByteString {
    if (NumberOf(Path) != 0)
      return "quick";
    const auto Deadline = std::chrono::steady_clock::now() + Patience;
    int Seen = Given.load();
    auto Moved = std::chrono::steady_clock::now();
    while (Given.load() <= 16 && std::chrono::steady_clock::now() < Deadline &&
           std::chrono::steady_clock::now() - Moved < std::chrono::milliseconds(50)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (Given.load() != Seen) {
        Seen = Given.load();
        Moved = std::chrono::steady_clock::now();
      }
    }
    return "ahead " + std::to_string(Given.load());
  };
  for (const std::size_t Readers : {2u, 32u}) {
    SCOPED_TRACE(Readers);
    Given = 0;
    const auto Lines = test::OutputLines(
        Printed(Walk, Step, Readers, nullptr, TLookAheadBounds{MaxFilesListedAhead, Budget}));
    ASSERT_EQ(Lines.size(), 3u * Count);
    EXPECT_EQ(Lines[0], LongPath(0));
    // Sixteen paths fit the budget: the walk holds the seventeenth until one is printed.
    EXPECT_EQ(Lines[1], "ahead 16");
  }
  // A path longer than the whole budget goes alone.
  Given = 0;
  const auto Lines =
      test::OutputLines(Printed(Walk, Step, 8, nullptr, TLookAheadBounds{64, PathUnits}));
  ASSERT_EQ(Lines.size(), 3u * Count);
  EXPECT_EQ(Lines[1], "ahead 1");
}

// With the walk's thread alone, no reader is there to wake the output as a side effect: the
// output that waits for the next file is woken by the walk that lists it, through more files
// than the look-ahead holds.
TEST(ReadAhead, OutputWaitingForTheNextFileIsWokenByTheWalk) {
  constexpr int Count = static_cast<int>(MaxFilesListedAhead) + 300;
  const TFileWalk Walk = [](const TFileSink& OnFile) {
    for (int I = 0; I < Count; ++I) {
      // Now and then the walk lags behind, and the output waits for it.
      if (I % 512 == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (!OnFile(Widen(NumberedPath(I))))
        return true;
    }
    return true;
  };
  const TVerdictStep Step = [](const WideString& Path) -> ByteString {
    return "LAME 3." + std::to_string(NumberOf(Path));
  };
  std::string Want;
  for (int I = 0; I < Count; ++I)
    Want += NumberedPath(I) + "\nLAME 3." + std::to_string(I) + "\n\n";
  const ThreadStarts WalkAlone(1);
  EXPECT_EQ(Printed(Walk, Step, 32), Want);
}

// Where threads cannot start (none, only the walk's, some readers), the output is that of one
// file at a time.
TEST(ReadAhead, ThreadsThatCannotStartChangeNoByte) {
  const TVerdictStep Step = [](const WideString& Path) -> ByteString {
    const int I = NumberOf(Path);
    if (I % 37 == 3)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (I == 77)
      throw std::runtime_error("no such luck");
    return "LAME 3." + std::to_string(I);
  };
  const auto Walk = NumberedWalk(static_cast<int>(MaxFilesListedAhead) + 300);
  const std::string OneAtATime = Printed(Walk, Step, 1);
  for (const auto Start : Starts) {
    for (const long Allowed : {0L, 1L, 2L, 5L}) {
      SCOPED_TRACE(testing::Message() << Allowed << Late(Start));
      const ThreadStarts Limit(Allowed);
      EXPECT_EQ(Printed(Walk, Step, 32, nullptr, std::nullopt, Start), OneAtATime);
    }
  }
}

// A reader that runs out of memory hands its file back, and the output analyses it in turn; a
// file that runs out of memory there too has the error line one file at a time gives it.
TEST(ReadAhead, ReaderOutOfMemoryCostsNoVerdict) {
  const auto Caller = std::this_thread::get_id();
  std::atomic<int> OnReaders = 0;
  const TVerdictStep Step = [&](const WideString& Path) -> ByteString {
    const int I = NumberOf(Path);
    if (I == 40)
      throw std::bad_alloc();
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    if (std::this_thread::get_id() != Caller) {
      ++OnReaders;
      throw std::bad_alloc();
    }
    return "LAME 3." + std::to_string(I);
  };
  const auto Walk = NumberedWalk(200);
  const auto Lines = test::OutputLines(Printed(Walk, Step, 16));
  ASSERT_EQ(Lines.size(), 3u * 200);
  for (std::size_t I = 0; I < 200; ++I) {
    const std::size_t Row = 3 * I;
    EXPECT_EQ(Lines[Row + 1], I == 40 ? "ERROR: std::bad_alloc" : "LAME 3." + std::to_string(I));
  }
  EXPECT_GT(OnReaders.load(), 0) << "no reader ran";
}

// A walk that runs out of memory is run again once what is in flight is printed, passing over
// the files it gave before; one that runs out every time ends with the error after its files.
TEST(ReadAhead, WalkOutOfMemoryIsRunAgain) {
  const TVerdictStep Step = [](const WideString& Path) -> ByteString {
    return "LAME 3." + std::to_string(NumberOf(Path));
  };
  const std::string Whole = Printed(NumberedWalk(100), Step, 1);
  for (const auto& Setting : DepthsAndStarts) {
    const std::size_t Depth = Setting.Depth;
    const TLookAheadStart Start = Setting.Start;
    SCOPED_TRACE(testing::Message() << Depth << Late(Start));
    int Runs = 0;
    const TFileWalk FailsOnce = [&](const TFileSink& OnFile) {
      const bool First = Runs++ == 0;
      for (int I = 0; I < 100; ++I) {
        if (First && I == 60)
          throw std::bad_alloc();
        if (!OnFile(Widen(NumberedPath(I))))
          return true;
      }
      return true;
    };
    EXPECT_EQ(Printed(FailsOnce, Step, Depth, nullptr, std::nullopt, Start), Whole);
    EXPECT_EQ(Runs, 2);

    const TFileWalk AlwaysFails = [](const TFileSink& OnFile) -> bool {
      for (int I = 0; I < 60; ++I)
        OnFile(Widen(NumberedPath(I)));
      throw std::bad_alloc();
    };
    bool OutOfMemory = false;
    const auto Bytes = PrintedCatching<std::bad_alloc>(
        AlwaysFails, Step, Depth, [&](const std::bad_alloc&) { OutOfMemory = true; }, Start);
    EXPECT_TRUE(OutOfMemory);
    EXPECT_EQ(test::OutputLines(Bytes).size(), 3u * 60);
  }
}

} // namespace
} // namespace padprobe
