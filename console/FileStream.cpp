#include "console/FileStream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace padprobe {

namespace {

std::int64_t AlignDown(std::int64_t Offset, std::int64_t Page) {
  return Offset - Offset % Page;
}

std::int64_t AlignUp(std::int64_t Offset, std::int64_t Page) {
  return AlignDown(Offset + Page - 1, Page);
}

} // namespace

bool TReadOnlyFile::Serve(const Window& W, std::int64_t Offset, std::span<std::uint8_t> Buffer,
                          std::size_t& Count) {
  if (!W.Loaded || Offset < W.Start)
    return false;
  const auto Skip = static_cast<std::uint64_t>(Offset - W.Start);
  if (Skip > W.Length)
    return false;
  const std::size_t Available = W.Length - static_cast<std::size_t>(Skip);
  // Only a window that reached the end of the file can answer a read that runs past it.
  if (Buffer.size() > Available && !W.AtEnd)
    return false;
  Count = std::min(Buffer.size(), Available);
  if (Count > 0)
    std::memcpy(Buffer.data(), W.Bytes.data() + Skip, Count);
  return true;
}

std::size_t TReadOnlyFile::ReadAt(std::int64_t Offset, std::span<std::uint8_t> Buffer) {
  // No file holds bytes that far out; the bound keeps the window arithmetic from overflowing.
  constexpr std::int64_t Farthest = std::int64_t{1} << 62;
  if (!IsOpen() || Offset < 0 || Offset > Farthest || Buffer.empty())
    return 0;
  std::size_t Count = 0;
  if (Serve(Head, Offset, Buffer, Count) || Serve(Tail, Offset, Buffer, Count))
    return Count;
  const auto Wanted = static_cast<std::int64_t>(Buffer.size());
  constexpr auto Capacity = std::int64_t{WindowSize};
  std::int64_t Start = AlignDown(Offset, PageSize);
  std::int64_t End = AlignUp(Offset + Wanted, PageSize);
  if (End - Start > Capacity)
    return ReadUncached(Offset, Buffer);

  // The reads of an analysis cluster at the start of the audio and in front of the trailing
  // tags; one window keeps each cluster. Whole pages are read: the system reads no less.
  const bool NearEnd = Offset >= FileSize - Capacity;
  if (FileSize <= Capacity && End <= Capacity) {
    Start = 0;
    End = Capacity;
  } else if (NearEnd) {
    const std::int64_t Footers =
        AlignDown(std::max<std::int64_t>(0, FileSize - TailNeed), PageSize);
    if (Footers < Start && End - Footers <= Capacity)
      Start = Footers;
  } else {
    End = std::max(End, Start + HeadLoad);
  }
  Window& W = NearEnd ? Tail : Head;
  const auto Asked = static_cast<std::size_t>(End - Start);
  W.Start = Start;
  W.Length = ReadUncached(Start, std::span(W.Bytes).first(Asked));
  W.AtEnd = W.Length < Asked;
  W.Loaded = true;
  Serve(W, Offset, Buffer, Count);
  return Count;
}

std::size_t TReadOnlyFile::ReadUncached(std::int64_t Offset, std::span<std::uint8_t> Buffer) {
  std::size_t Done = 0;
  while (Done < Buffer.size()) {
    const std::size_t Got =
        ReadOnce(Offset + static_cast<std::int64_t>(Done), Buffer.subspan(Done));
    if (Got == 0)
      break;
    Done += Got;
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

std::size_t TTntFileStream::Read(std::span<std::uint8_t> Buffer) {
  std::size_t Count = 0;
  if (File != nullptr) {
    Count = File->ReadAt(Pos, Buffer);
  } else if (!Buffer.empty() && Pos < static_cast<std::int64_t>(Memory.size())) {
    Count = std::min(Buffer.size(), Memory.size() - static_cast<std::size_t>(Pos));
    std::memcpy(Buffer.data(), Memory.data() + Pos, Count);
  }
  Pos += static_cast<std::int64_t>(Count);
  return Count;
}

} // namespace padprobe
