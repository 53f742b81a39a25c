#include "console/Thread.h"

#include <process.h>
#include <windows.h>

namespace padprobe {
namespace {

unsigned __stdcall ThreadEntry(void* Self) {
  TThread::RunBody(Self);
  return 0;
}

} // namespace

bool TThread::StartNative(std::size_t StackSize) noexcept {
  // _beginthreadex rather than CreateThread, so the C runtime sets up the thread; the size is
  // a reservation, not memory committed at the start.
  const std::uintptr_t Thread =
      _beginthreadex(nullptr, static_cast<unsigned>(StackSize), ThreadEntry, this,
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (Thread == 0)
    return false;
  Handle = Thread;
  return true;
}

void TThread::JoinNative() const noexcept {
  const auto Thread = reinterpret_cast<HANDLE>(Handle);
  WaitForSingleObject(Thread, INFINITE);
  CloseHandle(Thread);
}

} // namespace padprobe
