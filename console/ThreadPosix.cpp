#include "console/Thread.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <pthread.h>

namespace padprobe {
namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

extern "C" void* ThreadEntry(void* Self) {
  TThread::RunBody(Self);
  return nullptr;
}

} // namespace

bool TThread::StartNative(std::size_t StackSize) noexcept {
  pthread_attr_t Attributes;
  if (pthread_attr_init(&Attributes) != 0)
    return false;
  bool Sized = true;
  if (StackSize != 0) {
    Sized = pthread_attr_setstacksize(
                &Attributes, std::max(StackSize, static_cast<std::size_t>(PTHREAD_STACK_MIN))) == 0;
  }
  // The stop signals go only to the run's calling thread, the one that writes the output, which
  // holds them back while a line is cut: taken by another thread, a signal would end the run in
  // the middle of the output's write. The new thread starts with them blocked.
  sigset_t Stops;
  sigset_t Before;
  sigemptyset(&Stops);
  sigaddset(&Stops, SIGINT);
  sigaddset(&Stops, SIGTERM);
  const bool Blocked = pthread_sigmask(SIG_BLOCK, &Stops, &Before) == 0;
  pthread_t Thread{};
  const bool Started = Sized && pthread_create(&Thread, &Attributes, ThreadEntry, this) == 0;
  if (Blocked)
    pthread_sigmask(SIG_SETMASK, &Before, nullptr);
  pthread_attr_destroy(&Attributes);
  if (Started)
    Handle = static_cast<std::uintptr_t>(Thread);
  return Started;
}

void TThread::JoinNative() const noexcept {
  pthread_join(static_cast<pthread_t>(Handle), nullptr);
}

} // namespace padprobe
