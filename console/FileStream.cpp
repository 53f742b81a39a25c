#include "console/FileStream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace padprobe {

namespace {

std::int64_t AlignDown(std::int64_t Offset, std::int64_t Page) {
  return Offset - Offset % Page;
}

std::int64_t AlignUp(std::int64_t Offset, std::int64_t Page) {
  return AlignDown(Offset + Page - 1, Page);
}

// The window buffers of a thread's last file, kept for its next: warm, a file is analysed in a
// few microseconds, and the two allocations of 8 to 36 KiB that each file's windows made, with
// their frees, took a tenth of that. A thread keeps at most what one file's two windows held, and
// none of a run grown past the limit.
using TBufferBytes = std::unique_ptr<std::uint8_t[]>; // NOLINT(*-avoid-c-arrays)
struct TKeptBuffer {
  TBufferBytes Bytes;
  std::size_t Capacity = 0;
};
constexpr std::size_t KeptCapacityLimit = std::size_t{64} << 10;
thread_local std::array<TKeptBuffer, 2> KeptBuffers;

// A kept buffer of at least Asked bytes, or a new one of Asked bytes; Capacity tells its size.
TBufferBytes TakeBuffer(std::size_t Asked, std::size_t& Capacity) {
  for (TKeptBuffer& Kept : KeptBuffers) {
    if (Kept.Bytes != nullptr && Kept.Capacity >= Asked) {
      Capacity = Kept.Capacity;
      return std::move(Kept.Bytes);
    }
  }
  Capacity = Asked;
  return std::make_unique_for_overwrite<std::uint8_t[]>(Asked); // NOLINT(*-avoid-c-arrays)
}

// Keeps the buffer in a free place, or in place of a smaller one; else frees it.
void KeepBuffer(TBufferBytes& Bytes, std::size_t Capacity) noexcept {
  if (Bytes == nullptr || Capacity > KeptCapacityLimit)
    return;
  TKeptBuffer* Smallest = KeptBuffers.data();
  for (TKeptBuffer& Kept : KeptBuffers) {
    if (Kept.Bytes == nullptr || Kept.Capacity < Smallest->Capacity)
      Smallest = &Kept;
    if (Kept.Bytes == nullptr)
      break;
  }
  if (Smallest->Bytes == nullptr || Smallest->Capacity < Capacity) {
    Smallest->Bytes = std::move(Bytes);
    Smallest->Capacity = Capacity;
  }
}

} // namespace

// A thread's first file asks the whole head load.
thread_local std::int64_t TReadOnlyFile::LearnedHeadReach = HeadLoad;

void TReadOnlyFile::OpenSource(std::int64_t Size, TReadFunction From, TRequestCost SourceCost,
                               bool AtHand) {
  Close();
  Source = std::move(From);
  FileSize = std::max<std::int64_t>(0, Size);
  Cost = SourceCost;
  SourceAtHand = AtHand;
}

std::int64_t TReadOnlyFile::WholeLimit() const {
  return static_cast<std::int64_t>(Cost == TRequestCost::Dear ? DearWholeSize : WholeSize);
}

void TReadOnlyFile::Advise(bool Run) {
  if (Run == Sequential)
    return;
  Sequential = Run;
  if (Source == nullptr)
    PlatformAdvise(Run);
}

void TReadOnlyFile::Forget() noexcept {
  // Only a file read in windows tells what the next one's start may need.
  if (HeadReach > 0 && Cost == TRequestCost::Cheap && FileSize > WholeLimit())
    LearnedHeadReach = std::min(AlignUp(HeadReach, HeadReachStep), HeadLoad);
  HeadReach = 0;
  TagEnd = 0;
  Sequential = false;
  SourceAtHand = false;
  Cost = TRequestCost::Cheap;
  Source = nullptr;
  FileSize = 0;
  KeepBuffer(Head.Bytes, Head.Capacity);
  KeepBuffer(Tail.Bytes, Tail.Capacity);
  Head = Window{};
  Tail = Window{};
}

std::size_t TReadOnlyFile::ReadOnce(std::int64_t Offset, std::span<std::uint8_t> Buffer,
                                    std::size_t Enough) const {
  if (Source == nullptr)
    return PlatformRead(Offset, Buffer, Enough);
  if (SourceAtHand)
    Buffer = Buffer.first(Enough);
  return std::min(Source(Offset, Buffer), Buffer.size());
}

bool TReadOnlyFile::Serve(const Window& W, std::int64_t Offset, std::span<std::uint8_t> Buffer,
                          std::size_t& Count) {
  // Only a window that reached the end of the file can answer a read that runs past it: with
  // what it holds.
  if (W.Loaded && W.AtEnd && Offset >= W.Start &&
      Offset - W.Start <= static_cast<std::int64_t>(W.Length)) {
    Buffer = Buffer.first(
        std::min(Buffer.size(), W.Length - static_cast<std::size_t>(Offset - W.Start)));
  }
  if (!ServeInside(W, Offset, Buffer))
    return false;
  Count = Buffer.size();
  return true;
}

void TReadOnlyFile::Load(Window& W, std::int64_t Start, std::int64_t End, std::int64_t Enough) {
  const auto Asked = static_cast<std::size_t>(End - Start);
  // What the window holds from Start on is kept, not asked of the file again.
  std::size_t Kept = 0;
  if (W.Loaded && Start >= W.Start && Start - W.Start <= static_cast<std::int64_t>(W.Length))
    Kept = std::min(Asked, W.Length - static_cast<std::size_t>(Start - W.Start));
  const std::uint8_t* From = W.Bytes.get() + (Kept > 0 ? Start - W.Start : 0);
  if (W.Capacity < Asked) {
    std::size_t Capacity = 0;
    auto Bytes = TakeBuffer(Asked, Capacity);
    if (Kept > 0)
      std::memcpy(Bytes.get(), From, Kept);
    KeepBuffer(W.Bytes, W.Capacity);
    W.Bytes = std::move(Bytes);
    W.Capacity = Capacity;
  } else if (Kept > 0) {
    std::memmove(W.Bytes.get(), From, Kept);
  }
  // The read asks at least a byte the window lacks: the read that needs the load lies past them.
  const std::size_t Least =
      std::min(std::max(static_cast<std::size_t>(Enough - Start), Kept + 1), Asked);
  const std::size_t Got = ReadUncached(Start + static_cast<std::int64_t>(Kept),
                                       std::span(W.Bytes.get() + Kept, Asked - Kept), Least - Kept);
  W.Start = Start;
  W.Length = Kept + Got;
  // A read that stopped at what sufficed tells no end.
  W.AtEnd = W.Length < Least;
  W.Loaded = true;
}

std::size_t TReadOnlyFile::ReadOutside(std::int64_t Offset, std::span<std::uint8_t> Buffer) {
  // No file holds bytes that far out; the limit keeps the window arithmetic from overflowing.
  constexpr std::int64_t Farthest = std::int64_t{1} << 62;
  const std::int64_t Bound = std::min(std::max(FileSize, ReadBound), Farthest);
  if (!IsOpen() || Offset < 0 || Offset >= Bound || Buffer.empty())
    return 0;
  Buffer = Buffer.first(static_cast<std::size_t>(
      std::min<std::uint64_t>(Buffer.size(), static_cast<std::uint64_t>(Bound - Offset))));
  std::size_t Count = 0;
  if (Serve(Head, Offset, Buffer, Count) || Serve(Tail, Offset, Buffer, Count))
    return Count;
  // A window starts where its first read does: warm, the system copies only the bytes asked,
  // and cold it reads the whole pages either way.
  std::int64_t Start = Offset;
  const std::int64_t Needed = Offset + static_cast<std::int64_t>(Buffer.size());
  std::int64_t End = Needed;

  // A read that goes on where a window ends (the frame search's further blocks) asks twice what
  // that window holds: a run of S bytes costs about log S requests and S bytes.
  for (Window* W : {&Head, &Tail}) {
    const std::int64_t WindowEnd = W->Start + static_cast<std::int64_t>(W->Length);
    if (!W->Loaded || W->AtEnd || Offset < W->Start || Offset > WindowEnd)
      continue;
    // A load at the start that took what the last file needed, and this one needs more, goes on
    // by the whole head load at least.
    End = std::max(End, Start + std::max(HeadLoad, static_cast<std::int64_t>(
                                                       std::min(2 * W->Length, RunLimit))));
    if (End - Start > static_cast<std::int64_t>(RunLimit))
      return ReadUncached(Offset, Buffer, Buffer.size());
    if (End - Start >= static_cast<std::int64_t>(SequentialFrom))
      Advise(true);
    End = std::min(End, Bound);
    Load(*W, Start, End, EnoughAtHand(Start, Needed, End));
    Serve(*W, Offset, Buffer, Count);
    return Count;
  }

  // The reads of an analysis cluster at the start of the audio and in front of the trailing
  // tags; one window keeps each cluster.
  Advise(false);
  constexpr auto Capacity = static_cast<std::int64_t>(WindowSize);
  // A page more than the whole size, so that the short read tells the end of a file of just
  // that size. Where requests are dear, the whole is the file's own pages and one more: a file
  // of a few KiB then needs no buffer of the whole limit.
  const bool Dear = Cost == TRequestCost::Dear;
  const std::int64_t WholeLoad = Dear ? AlignUp(FileSize, PageSize) + PageSize
                                      : static_cast<std::int64_t>(WholeSize) + PageSize;
  const bool Whole = FileSize <= WholeLimit() && End <= WholeLoad;
  const bool NearEnd = !Whole && Offset >= FileSize - Capacity;
  if (Whole) {
    Start = 0;
    End = WholeLoad;
  } else if (End - Start > Capacity) {
    return ReadUncached(Offset, Buffer, Buffer.size());
  } else if (NearEnd) {
    const std::int64_t Footers = std::max<std::int64_t>(0, FileSize - TailNeed);
    if (Footers < Start && End - Footers <= Capacity)
      Start = Footers;
    // A byte past the size, so that the short read tells where the file ends: a read there then
    // needs no request of its own.
    End = std::max(End, std::min(FileSize + 1, Start + Capacity));
  } else {
    // Where requests are dear, the head and the read behind a larger tag both take the dear head
    // load: the first frame, and the blocks its confirmation may need, in one request.
    End = std::max(End, Start + (Dear ? static_cast<std::int64_t>(DearHeadLoad) : HeadLoad));
  }
  End = std::min(End, Bound);
  Window& W = NearEnd ? Tail : Head;
  Load(W, Start, End, Whole || NearEnd ? End : EnoughAtHand(Start, Needed, End));
  Serve(W, Offset, Buffer, Count);
  return Count;
}

std::int64_t TReadOnlyFile::EnoughAtHand(std::int64_t Start, std::int64_t Needed,
                                         std::int64_t End) const {
  // Where requests are dear no read is at hand.
  if (Cost == TRequestCost::Dear)
    return End;
  std::int64_t Enough = End;
  if (Start == 0) {
    Enough = LearnedHeadReach;
  } else if (TagEnd > Start && TagEnd - Start <= static_cast<std::int64_t>(WindowSize)) {
    Enough = TagEnd + static_cast<std::int64_t>(BlockBehindTag);
  }
  return std::min(std::max(Needed, Enough), End);
}

std::size_t TReadOnlyFile::ReadUncached(std::int64_t Offset, std::span<std::uint8_t> Buffer,
                                        std::size_t Enough) {
  std::size_t Done = 0;
  while (Done < Buffer.size()) {
    const std::size_t Got = ReadOnce(Offset + static_cast<std::int64_t>(Done), Buffer.subspan(Done),
                                     std::min(Enough, Buffer.size()) - Done);
    if (Got == 0)
      break;
    Done += Got;
    if (Done >= Enough)
      break;
    // A short read at or past the size seen at the open is the end of the file; asking again
    // would only confirm it. Beyond that size the count of the one read stands.
    if (Done < Buffer.size() && Offset + static_cast<std::int64_t>(Done) >= FileSize)
      break;
  }
  return Done;
}

namespace {

std::runtime_error OpenError(const WideString& FileName) {
  return std::runtime_error("Cannot open file " + NarrowEachUnit(FileName));
}

} // namespace

TTntFileStream::TTntFileStream(const WideString& FileName)
    : OwnFile(std::make_unique<TReadOnlyFile>()), File(OwnFile.get()) {
  if (!OwnFile->Open(FileName))
    throw OpenError(FileName);
}

TTntFileStream::TTntFileStream(TReadOnlyFile& SharedFile) : File(&SharedFile) {}

TTntFileStream::TTntFileStream(ByteSpan Bytes) : Memory(Bytes) {}

std::int64_t TTntFileStream::Size() const {
  return File != nullptr ? File->Size() : static_cast<std::int64_t>(Memory.size());
}

std::int64_t TTntFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t Base = 0;
  if (Origin == TSeekOrigin::Current) {
    Base = Pos;
  } else if (Origin == TSeekOrigin::End) {
    Base = Size();
  }
  const std::int64_t Target = Base + Offset;
  if (Target < 0)
    return -1;
  Pos = Target;
  return Pos;
}

} // namespace padprobe
