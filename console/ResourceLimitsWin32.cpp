#include "console/ResourceLimits.h"

#include <bit>
#include <cstdint>
#include <windows.h>

namespace padprobe {

// Win32 handles have no per-process limit that a run comes near.
std::size_t FreeFileHandles(std::size_t /*Enough*/) noexcept {
  return NoLimit;
}

// A Windows process has no limit of its own on address space; a job object's memory limit fails
// the allocations themselves, which the run already survives.
std::size_t FreeAddressSpace() noexcept {
  return NoLimit;
}

void ShareOneMemoryPool() noexcept {}

std::size_t UsableCpus() noexcept {
  DWORD_PTR Process = 0;
  DWORD_PTR System = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &Process, &System) == 0 || Process == 0)
    return 1;
  return static_cast<std::size_t>(std::popcount(static_cast<std::uintptr_t>(Process)));
}

} // namespace padprobe
