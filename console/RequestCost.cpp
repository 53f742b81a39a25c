#include "console/RequestCost.h"

#include <array>
#include <atomic>

namespace padprobe {

std::int64_t (*FileSystemTypeForTests)(int Fd) = nullptr;

namespace {

// The answers kept: each slot 0 (free) or, once set for good, the device shifted left by two,
// the cost in bit 1 and bit 0 set. A run meets few devices; past the slots each open asks.
constexpr std::size_t KeptDevices = 16;
std::array<std::atomic<std::uint64_t>, KeptDevices> Kept{};
constexpr std::uint64_t LargestKeptDevice = (std::uint64_t{1} << 62) - 1;

std::uint64_t KeptWord(std::uint64_t Device, TRequestCost Cost) {
  return Device << 2 | (Cost == TRequestCost::Dear ? 2U : 0U) | 1U;
}

bool Keeps(std::uint64_t Device) {
  return Device <= LargestKeptDevice && FileSystemTypeForTests == nullptr;
}

// The answer kept for Device; else Free is the first free slot, or KeptDevices for none.
std::optional<TRequestCost> Find(std::uint64_t Device, std::size_t& Free) {
  Free = KeptDevices;
  for (std::size_t I = 0; I < KeptDevices; ++I) {
    const std::uint64_t Word = Kept[I].load(std::memory_order_acquire);
    if (Word == 0) {
      Free = I;
      break;
    }
    if (Word >> 2 == Device)
      return (Word & 2U) != 0 ? TRequestCost::Dear : TRequestCost::Cheap;
  }
  return std::nullopt;
}

} // namespace

std::optional<TRequestCost> KeptRequestCost(std::uint64_t Device) {
  std::size_t Free = 0;
  return Keeps(Device) ? Find(Device, Free) : std::nullopt;
}

TRequestCost RequestCostOf(std::intptr_t Handle, std::uint64_t Device) {
  // Where the answer is not kept, Free stays past the slots.
  std::size_t Free = KeptDevices;
  if (Keeps(Device)) {
    if (const auto Known = Find(Device, Free))
      return *Known;
  }
  const TRequestCost Cost = AskRequestCost(Handle);
  // Slots are only ever set once: of two threads that race for one, the second goes on to the
  // next free slot, where a second answer for the device does no harm.
  for (std::size_t I = Free; I < KeptDevices; ++I) {
    std::uint64_t Expected = 0;
    if (Kept[I].compare_exchange_strong(Expected, KeptWord(Device, Cost),
                                        std::memory_order_acq_rel) ||
        Expected >> 2 == Device)
      break;
  }
  return Cost;
}

} // namespace padprobe
