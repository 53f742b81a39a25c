// An open that fails for want of descriptors waits for one of the tool's own files to close and
// tries again; any other failure, or one with none of the tool's own files open, stands.

#include "console/OpenRetry.h"

#include "console/FileStream.h"
#include "console/OwnDescriptorTable.h"
#include "tests/support/TempDir.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

// What the raw open gives while a test runs: the error FailWith, or the real open once Succeed
// is set. Succeed is set just before the held file is closed: a retry that did not wait for the
// close would make a second attempt before it.
std::atomic<int> FailWith{0};
std::atomic<bool> Succeed{false};
std::atomic<int> Attempts{0};
std::atomic<int> AttemptsBeforeTheClose{0};

// An attempt counts once it has decided how it ends.
int FakeOpen(const char* Path) {
  if (Succeed) {
    ++Attempts;
    return ::open(Path, O_RDONLY | O_CLOEXEC);
  }
  ++AttemptsBeforeTheClose;
  errno = FailWith;
  ++Attempts;
  return -1;
}

class OpenRetry : public ::testing::Test {
protected:
  void SetUp() override {
    Held = Dir.Write("held.mp3", std::vector<std::uint8_t>(100, 1));
    Wanted = Dir.Write("wanted.mp3", std::vector<std::uint8_t>(200, 2));
    Attempts = 0;
    AttemptsBeforeTheClose = 0;
    Succeed = false;
  }
  void TearDown() override { RawFileOpenForTests = nullptr; }

  // The attempts of an open of the wanted file whose raw open fails with Error; the open fails.
  int AttemptsOfAnOpenFailingWith(int Error) {
    Attempts = 0;
    FailWith = Error;
    RawFileOpenForTests = FakeOpen;
    TReadOnlyFile File;
    EXPECT_FALSE(File.Open(test::Wide(Wanted)));
    return Attempts;
  }

  test::TempDir Dir;
  std::filesystem::path Held;
  std::filesystem::path Wanted;
};

TEST_F(OpenRetry, WantOfDescriptorsWaitsForAnOwnFileToClose) {
  for (const int Error : {EMFILE, ENFILE}) {
    SCOPED_TRACE(Error);
    SetUp();
    TReadOnlyFile Other;
    ASSERT_TRUE(Other.Open(test::Wide(Held)));
    FailWith = Error;
    RawFileOpenForTests = FakeOpen;
    auto Opening = std::async(std::launch::async, [&] {
      TReadOnlyFile File;
      return File.Open(test::Wide(Wanted)) ? File.Size() : -1;
    });
    // The open has failed once; from now on it would succeed, but only a close lets it try.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Attempts == 0 && std::chrono::steady_clock::now() < Deadline)
      std::this_thread::yield();
    Succeed = true;
    Other.Close();
    const auto Status = Opening.wait_for(std::chrono::seconds(10));
    if (Status != std::future_status::ready) {
      // A waiter that missed the close: another close frees it, so that the test ends.
      OwnFileOpened();
      OwnFileClosed();
    }
    ASSERT_EQ(Status, std::future_status::ready);
    EXPECT_EQ(Opening.get(), 200);
    EXPECT_EQ(AttemptsBeforeTheClose, 1);
    EXPECT_EQ(Attempts, 2);
    RawFileOpenForTests = nullptr;
  }
}

TEST_F(OpenRetry, WantOfDescriptorsWithNoOwnFileOpenFails) {
  EXPECT_EQ(AttemptsOfAnOpenFailingWith(EMFILE), 1);
}

TEST_F(OpenRetry, OtherFailuresFailAtOnce) {
  TReadOnlyFile Other;
  ASSERT_TRUE(Other.Open(test::Wide(Held)));
  for (const int Error : {ENOENT, EACCES, ELOOP}) {
    SCOPED_TRACE(Error);
    EXPECT_EQ(AttemptsOfAnOpenFailingWith(Error), 1);
  }
}

// The counting itself, without a file: a close between the failed attempt and the wait is not
// missed, and a failure with nothing open stands.
TEST(OpenRetrying, CloseDuringTheAttemptIsNotMissed) {
  OwnFileOpened();
  int Tries = 0;
  OpenRetrying([&] {
    ++Tries;
    if (Tries == 1) {
      OwnFileClosed();
      return TOpenOutcome::OutOfDescriptors;
    }
    return TOpenOutcome::Failed;
  });
  EXPECT_EQ(Tries, 2);

  Tries = 0;
  OpenRetrying([&] {
    ++Tries;
    return TOpenOutcome::OutOfDescriptors;
  });
  EXPECT_EQ(Tries, 1);
}

// An open under way holds descriptors of its own (the folders a name is resolved through), and
// one it opens is the tool's own: a failing open waits while another is under way, then for the
// close of what that one opened, and tries again after it.
TEST(OpenRetrying, AnOpenUnderWayIsWaitedFor) {
  std::promise<void> Release;
  std::promise<void> Entered;
  auto Other = std::async(std::launch::async, [&] {
    OpenRetrying([&] {
      Entered.set_value();
      Release.get_future().wait();
      return TOpenOutcome::Opened;
    });
  });
  Entered.get_future().wait();
  std::atomic<int> Tries = 0;
  auto Failing = std::async(std::launch::async, [&] {
    OpenRetrying(
        [&] { return ++Tries == 1 ? TOpenOutcome::OutOfDescriptors : TOpenOutcome::Failed; });
  });
  // Neither gives up while the other open is under way, nor once it has opened.
  EXPECT_EQ(Failing.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  Release.set_value();
  Other.get();
  EXPECT_EQ(Failing.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_EQ(Tries, 1);
  OwnFileClosed();
  ASSERT_EQ(Failing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(Tries, 2);
}

// A thread with a descriptor table of its own holds nothing of the shared table: what it opens
// there is not counted, so an open that fails in the shared table with nothing else held fails at
// once; and its own open that fails for want of descriptors does not wait for the shared table's
// files, whose closes free nothing in its table.
TEST(OpenRetrying, ATableOfItsOwnNeitherCountsNorWaits) {
  std::promise<void> Opened;
  std::promise<void> Done;
  bool Own = false;
  int TriesThere = 0;
  std::thread Reader([&] {
    TakeOwnDescriptorTable();
    Own = HasOwnDescriptorTable();
    OpenRetrying([&] {
      ++TriesThere;
      return Own ? TOpenOutcome::Opened : TOpenOutcome::Failed;
    });
    Opened.set_value();
    Done.get_future().wait();
    if (Own)
      OwnFileClosed();
  });
  Opened.get_future().wait();
  if (!Own) {
    Done.set_value();
    Reader.join();
    GTEST_SKIP() << "no descriptor table of a thread's own here";
  }
  auto Failing = std::async(std::launch::async, [] {
    int Tries = 0;
    OpenRetrying([&] {
      ++Tries;
      return TOpenOutcome::OutOfDescriptors;
    });
    return Tries;
  });
  const auto Status = Failing.wait_for(std::chrono::seconds(10));
  Done.set_value();
  Reader.join();
  ASSERT_EQ(Status, std::future_status::ready) << "waited for a file of another table";
  EXPECT_EQ(Failing.get(), 1);
  EXPECT_EQ(TriesThere, 1);

  // Held in the shared table, a file does not hold up an own table's failing open.
  OwnFileOpened();
  int TriesOwn = 0;
  std::thread Other([&] {
    TakeOwnDescriptorTable();
    OpenRetrying([&] {
      ++TriesOwn;
      return TOpenOutcome::OutOfDescriptors;
    });
  });
  Other.join();
  OwnFileClosed();
  EXPECT_EQ(TriesOwn, 1);
}

} // namespace
} // namespace padprobe
