#include "console/StopSignals.h"

#include <array>
#include <atomic>
#include <csignal>

namespace padprobe {
namespace {

// No write under way, one under way, or else the signal that came while one was.
constexpr int Idle = 0;
constexpr int Writing = -1;
std::atomic<int> WriteState{Idle};
static_assert(std::atomic<int>::is_always_lock_free,
              "the handler may touch only lock-free atomics");

constexpr std::array<int, 2> StopSignals = {SIGINT, SIGTERM};
std::array<struct sigaction, 2> ActionsBefore{};
std::array<bool, 2> Held{};

// The signal's own default action, as if it had never been caught: the run ends by it, and the
// shell and any parent see that signal.
void EndBy(int Signal) {
  struct sigaction Default {};
  Default.sa_handler = SIG_DFL;
  sigemptyset(&Default.sa_mask);
  ::sigaction(Signal, &Default, nullptr);
  ::raise(Signal);
}

extern "C" void OnStopSignal(int Signal) {
  // Between writes nothing is cut: the run ends at once. So does a second signal, for a write
  // that cannot end (a pipe no one reads).
  int Expected = Writing;
  if (!WriteState.compare_exchange_strong(Expected, Signal))
    EndBy(Signal);
}

} // namespace

void HoldStopSignalsWhileWriting() {
  WriteState.store(Idle);
  for (std::size_t I = 0; I < StopSignals.size(); ++I) {
    struct sigaction Holding {};
    Holding.sa_handler = OnStopSignal;
    sigemptyset(&Holding.sa_mask);
    for (const int Signal : StopSignals)
      sigaddset(&Holding.sa_mask, Signal);
    // Restarted, so that the readers' calls go on as if nothing came; only the output's wait for
    // room is cut short, and it looks again.
    Holding.sa_flags = SA_RESTART;
    Held[I] = ::sigaction(StopSignals[I], nullptr, &ActionsBefore[I]) == 0 &&
              ActionsBefore[I].sa_handler != SIG_IGN &&
              ::sigaction(StopSignals[I], &Holding, nullptr) == 0;
  }
}

void LetStopSignalsGo() {
  for (std::size_t I = 0; I < StopSignals.size(); ++I) {
    if (Held[I])
      ::sigaction(StopSignals[I], &ActionsBefore[I], nullptr);
    Held[I] = false;
  }
}

TWholeLinesWrite::TWholeLinesWrite() {
  WriteState.store(Writing);
}

TWholeLinesWrite::~TWholeLinesWrite() {
  const int Came = WriteState.exchange(Idle);
  if (Came > 0)
    EndBy(Came);
}

bool TWholeLinesWrite::Signalled() {
  return WriteState.load() > 0;
}

void TWholeLinesWrite::StopIfSignalled() {
  const int Came = WriteState.load();
  if (Came > 0) {
    WriteState.store(Idle);
    EndBy(Came);
  }
}

} // namespace padprobe
