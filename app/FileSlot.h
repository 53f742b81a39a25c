#pragma once
// A slot of the look-ahead's ring: a file's path, its outcome, and its State, which tells what
// the slot holds of which file, that file's count in the upper 29 bits, so that a change meant
// for one file of the slot can never be taken for another's.

#include "app/FileCount.h"
#include "app/FileRecord.h"
#include "app/LookAheadSize.h"
#include "console/Thread.h"
#include "console/WideText.h"

#include <atomic>
#include <cstdint>

namespace padprobe {

inline constexpr std::uint32_t SlotFree = 0;    // the file is not listed yet
inline constexpr std::uint32_t SlotListed = 1;  // listed, unclaimed
inline constexpr std::uint32_t SlotDone = 2;    // analysed by a reader
inline constexpr std::uint32_t SlotEnd = 3;     // it never comes: the walk has ended
inline constexpr std::uint32_t SlotClaimed = 4; // claimed, being analysed
inline constexpr std::uint32_t SlotTag(TCount File, std::uint32_t What) {
  return File << 3 | What;
}
// What a State of Now tells of file File: SlotFree to SlotClaimed, or NoFile for another file's.
inline constexpr std::uint32_t SlotWhat(std::uint32_t Now, TCount File) {
  return Now >> 3 == (File & (NoFile >> 3)) ? Now & 7 : NoFile;
}

struct alignas(CacheLine) TFileSlot {
  WideString Path;
  FileOutcome Outcome;
  bool Again = false; // its reader ran out of memory: the output analyses it in turn
  std::atomic<std::uint32_t> State = 0;
  std::atomic<TCount> Run = 0; // its folder's run, written by the walk before it is listed

  // What the slot holds of file File: SlotFree to SlotClaimed, or NoFile for another file's.
  std::uint32_t Of(TCount File) const { return SlotWhat(State.load(), File); }
  // The one arbiter of who analyses file File: its State, from listed to claimed, once.
  bool Claim(TCount File) { return Move(File, SlotListed, SlotClaimed); }
  // State from What for file File to To; gives whether it was What.
  bool Move(TCount File, std::uint32_t What, std::uint32_t To) {
    std::uint32_t Expected = SlotTag(File, What);
    return State.compare_exchange_strong(Expected, SlotTag(File, To));
  }
  // The walk's, for a slot that is free: the room a path had is kept.
  void Fill(WideString&& Name) {
    if (Path.capacity() >= Name.size()) {
      Path.assign(Name);
    } else {
      Path = std::move(Name);
    }
  }
  // The output's, once file File is printed: frees the slot for file Next. It keeps the room of a
  // path of usual length for the next, which the walk copies into it.
  void Free(TCount Next) {
    if (Path.capacity() * sizeof(char16_t) > BytesPerFileAhead) {
      Path = WideString();
    } else {
      Path.clear();
    }
    Outcome = FileOutcome();
    Again = false;
    State.store(SlotTag(Next, SlotFree), std::memory_order_relaxed);
  }
};

} // namespace padprobe
