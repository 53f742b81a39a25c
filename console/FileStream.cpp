#include "console/FileStream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace padprobe {

bool TReadOnlyFile::Serve(const Window& W, std::int64_t Offset, std::span<std::uint8_t> Buffer,
                          std::size_t& Count) const {
  if (!W.Loaded || Offset < W.Start)
    return false;
  const auto Skip = static_cast<std::uint64_t>(Offset - W.Start);
  if (Skip > W.Length)
    return false;
  const std::size_t Available = W.Length - static_cast<std::size_t>(Skip);
  // A window that ends before the file does cannot answer a read that runs past it.
  const bool EndsAtFileEnd = W.Start + static_cast<std::int64_t>(W.Length) >= FileSize;
  if (Buffer.size() > Available && !EndsAtFileEnd)
    return false;
  Count = std::min(Buffer.size(), Available);
  std::memcpy(Buffer.data(), W.Bytes.data() + Skip, Count);
  return true;
}

std::size_t TReadOnlyFile::ReadAt(std::int64_t Offset, std::span<std::uint8_t> Buffer) {
  if (!IsOpen() || Offset < 0 || Buffer.empty())
    return 0;
  std::size_t Count = 0;
  if (Serve(Head, Offset, Buffer, Count) || Serve(Tail, Offset, Buffer, Count))
    return Count;
  if (Offset >= FileSize)
    return 0;
  // Asking for no more than the file holds spares the read that would only confirm its end.
  const auto Left = static_cast<std::uint64_t>(FileSize - Offset);
  if (Buffer.size() > Left)
    Buffer = Buffer.first(static_cast<std::size_t>(Left));
  if (Buffer.size() > WindowSize)
    return ReadUncached(Offset, Buffer);

  // The reads of an analysis cluster at the start of the audio and in front of the trailing
  // tags; one window keeps each cluster.
  const std::int64_t TailStart = std::max<std::int64_t>(0, FileSize - std::int64_t{WindowSize});
  Window& W = Offset >= TailStart ? Tail : Head;
  W.Start = Offset >= TailStart ? TailStart : Offset;
  W.Length = ReadUncached(
      W.Start, std::span(W.Bytes).first(static_cast<std::size_t>(
                   std::min<std::int64_t>(std::int64_t{WindowSize}, FileSize - W.Start))));
  W.Loaded = true;
  if (Serve(W, Offset, Buffer, Count))
    return Count;
  // The file is shorter than it was at the open.
  W.Loaded = false;
  return ReadUncached(Offset, Buffer);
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
  if (Origin == TSeekOrigin::Current)
    Base = Pos;
  else if (Origin == TSeekOrigin::End)
    Base = Size();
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
