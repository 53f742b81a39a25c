// The tool's threads leave the stop signals to the thread that started the run, which writes the
// output and holds them back while a line is cut: taken by another thread, a signal would end the
// run in the middle of a write. The starting thread's own mask stays as it was.

#include "console/Thread.h"

#include <csignal>
#include <pthread.h>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

bool Blocks(int Signal) {
  sigset_t Mask;
  sigemptyset(&Mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &Mask);
  return sigismember(&Mask, Signal) == 1;
}

TEST(Thread, StopSignalsGoOnlyToTheThreadThatStartedTheRun) {
  ASSERT_FALSE(Blocks(SIGINT));
  ASSERT_FALSE(Blocks(SIGTERM));
  bool Int = false;
  bool Term = false;
  bool Hup = true;
  TThread Thread;
  ASSERT_TRUE(Thread.Start(
      [&] {
        Int = Blocks(SIGINT);
        Term = Blocks(SIGTERM);
        Hup = Blocks(SIGHUP);
      },
      SmallStack));
  Thread.Join();
  EXPECT_TRUE(Int);
  EXPECT_TRUE(Term);
  EXPECT_FALSE(Hup); // only those the output holds back
  EXPECT_FALSE(Blocks(SIGINT));
  EXPECT_FALSE(Blocks(SIGTERM));
}

} // namespace
} // namespace padprobe
