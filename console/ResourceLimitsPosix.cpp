#include "console/ResourceLimits.h"

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <new>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace padprobe {

std::size_t FreeFileHandles(std::size_t Enough) noexcept {
  rlimit Limit{};
  if (::getrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY)
    return NoLimit;
  // A new descriptor takes the lowest free number below the limit, so the free ones are the
  // numbers below it not in use. A poll tells which are not open (POLLNVAL) without waiting; the
  // numbers are polled from the lowest up, a block at a time, until enough are free. Above a
  // limit worth polling, the limit less the standard streams stands in.
  constexpr rlim_t Polled = 65536;
  constexpr std::size_t FirstBlock = 256;
  const auto Usable = static_cast<std::size_t>(Limit.rlim_cur);
  const std::size_t BeyondTheStandardStreams = Usable > 3 ? Usable - 3 : 0;
  if (Limit.rlim_cur > Polled)
    return BeyondTheStandardStreams;
  try {
    std::vector<pollfd> Numbers;
    std::size_t Free = 0;
    for (std::size_t From = 0; From < Usable && Free < Enough;) {
      const std::size_t To = std::min(Usable, std::max(FirstBlock, 2 * From));
      Numbers.resize(To - From);
      for (std::size_t I = From; I < To; ++I)
        Numbers[I - From] = pollfd{static_cast<int>(I), 0, 0};
      if (::poll(Numbers.data(), Numbers.size(), 0) < 0)
        return BeyondTheStandardStreams;
      for (const auto& Number : Numbers) {
        if ((Number.revents & POLLNVAL) != 0)
          ++Free;
      }
      From = To;
    }
    return Free;
  } catch (const std::bad_alloc&) {
    return BeyondTheStandardStreams;
  }
}

std::size_t FreeAddressSpace() noexcept {
  rlimit Limit{};
  if (::getrlimit(RLIMIT_AS, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY)
    return NoLimit;
  // The first field of statm is the size of what is mapped, in pages.
  std::FILE* Statm = std::fopen("/proc/self/statm", "r");
  unsigned long Pages = 0;
  const bool Read = Statm != nullptr && std::fscanf(Statm, "%lu", &Pages) == 1;
  if (Statm != nullptr)
    std::fclose(Statm);
  if (!Read)
    return 0;
  const auto Mapped =
      static_cast<std::size_t>(Pages) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto Allowed = static_cast<std::size_t>(Limit.rlim_cur);
  return Allowed > Mapped ? Allowed - Mapped : 0;
}

void ShareOneMemoryPool() noexcept {
#ifdef M_ARENA_MAX
  ::mallopt(M_ARENA_MAX, 1);
#endif
}

std::size_t UsableCpus() noexcept {
  cpu_set_t Set;
  CPU_ZERO(&Set);
  if (::sched_getaffinity(0, sizeof(Set), &Set) != 0)
    return 1;
  const int Count = CPU_COUNT(&Set);
  return Count > 0 ? static_cast<std::size_t>(Count) : 1;
}

} // namespace padprobe
