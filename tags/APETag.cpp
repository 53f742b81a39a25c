#include "tags/APETag.h"

#include "tags/ID3v1.h"
#include "tags/TagFile.h"
#include "tags/TagText.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace padprobe {
namespace {

constexpr std::size_t FooterSize = 32;
constexpr std::string_view FooterId = "APETAGEX";
constexpr std::size_t MaxValueSize = 250;
constexpr std::size_t MaxKeySize = 255;
// Far more than any real tag holds; a damaged tag of tiny items must not cost gigabytes.
constexpr std::int32_t MaxItems = 65536;
// Value length, item flags and the key's zero byte.
constexpr std::int64_t SmallestItemSize = 9;
constexpr std::int64_t MaxReservedItems = 256;

// The footer's 32 bytes (numbers little-endian) and where it was looked for.
struct RFooter {
  std::array<std::uint8_t, 8> Id{};
  std::uint32_t Version = 0;
  std::uint32_t TagSize = 0;
  std::uint32_t ItemCount = 0;
  std::uint32_t Flags = 0;
  std::array<std::uint8_t, 8> Reserved{};
  std::uint8_t ID3v1Length = 0;
};

// Gives false when no 32 bytes can be read at the footer's place.
bool ReadFooter(TTntFileStream& Stream, RFooter& Footer) {
  Footer = RFooter{};
  const std::int64_t FileSize = Stream.Size();
  // A file of exactly 128 bytes is not taken for an ID3v1 tag.
  if (FileSize > static_cast<std::int64_t>(ID3v1TagSize)) {
    std::array<std::uint8_t, 3> Marker{};
    if (Stream.Seek(-static_cast<std::int64_t>(ID3v1TagSize), TSeekOrigin::End) >= 0 &&
        Stream.Read(Marker) == 3 && AsChars(Marker) == "TAG")
      Footer.ID3v1Length = static_cast<std::uint8_t>(ID3v1TagSize);
  }
  const std::int64_t FooterEnd = FileSize - Footer.ID3v1Length;
  std::array<std::uint8_t, FooterSize> Bytes{};
  if (FooterEnd - static_cast<std::int64_t>(FooterSize) <= 0 ||
      Stream.Seek(FooterEnd - static_cast<std::int64_t>(FooterSize), TSeekOrigin::Beginning) < 0 ||
      Stream.Read(Bytes) < FooterSize)
    return false;
  std::copy_n(Bytes.begin(), Footer.Id.size(), Footer.Id.begin());
  Footer.Version = ReadLE32(&Bytes[8]);
  Footer.TagSize = ReadLE32(&Bytes[12]);
  Footer.ItemCount = ReadLE32(&Bytes[16]);
  Footer.Flags = ReadLE32(&Bytes[20]);
  std::copy_n(Bytes.begin() + 24, Footer.Reserved.size(), Footer.Reserved.begin());
  return true;
}

// Reads up to and past the key's zero byte, or to the end of the file when it has none. Keys
// are at most 255 bytes; what a damaged one holds beyond that is skipped, not kept.
void ReadKey(TTntFileStream& Stream, ByteString& Key) {
  Key.clear();
  std::array<std::uint8_t, 64> Chunk{};
  for (;;) {
    const std::int64_t ChunkAt = Stream.Position();
    const std::size_t Count = Stream.Read(Chunk);
    const std::string_view Bytes = AsChars(std::span(Chunk).first(Count));
    const std::size_t Zero = Bytes.find('\0');
    const auto Keep = [&](std::string_view Part) {
      Key.append(Part.substr(0, MaxKeySize - std::min(MaxKeySize, Key.size())));
    };
    if (Zero != std::string_view::npos) {
      Keep(Bytes.substr(0, Zero));
      Stream.Seek(ChunkAt + static_cast<std::int64_t>(Zero) + 1, TSeekOrigin::Beginning);
      return;
    }
    Keep(Bytes);
    if (Count < Chunk.size())
      return;
  }
}

// Items are taken only while they begin inside the file: a stored count far beyond what the
// file can hold would otherwise make as many empty items.
void ReadFields(TTntFileStream& Stream, const RFooter& Footer, AField& Fields) {
  const std::int64_t FileSize = Stream.Size();
  const auto Count = static_cast<std::int32_t>(Footer.ItemCount);
  const std::int64_t ItemsAt =
      FileSize - Footer.ID3v1Length - static_cast<std::int32_t>(Footer.TagSize);
  // A tag size that reaches back past the start of the file is damaged; no item is read.
  if (Count <= 0 || ItemsAt < 0 || ItemsAt >= FileSize)
    return;
  Stream.Seek(ItemsAt, TSeekOrigin::Beginning);
  // No more than the file can hold, and little up front: a damaged count must not cost memory.
  Fields.reserve(static_cast<std::size_t>(std::min<std::int64_t>(
      {Count, (FileSize - ItemsAt) / SmallestItemSize + 1, MaxReservedItems})));

  std::array<std::uint8_t, 8> Header{};
  std::array<std::uint8_t, MaxValueSize> Value{};
  ByteString Key;
  const std::int32_t Taken = std::min(Count, MaxItems);
  for (std::int32_t I = 0; I < Taken && Stream.Position() < FileSize; ++I) {
    // What lies past the end of the file reads as zero bytes.
    Header.fill(0);
    Stream.Read(Header);
    const std::uint32_t ValueLength = ReadLE32(Header.data());
    ReadKey(Stream, Key);
    const std::int64_t ValueAt = Stream.Position();
    // The value is its first 250 bytes, zero bytes where the file gives none; trimmed, those
    // zero bytes go, so only the bytes read are trimmed.
    const std::size_t ValueRead =
        Stream.Read(std::span(Value).first(std::min<std::size_t>(ValueLength, MaxValueSize)));
    Fields.push_back(RField{ByteString(Trim(Key)),
                            ByteString(Trim(AsChars(std::span(Value).first(ValueRead))))});
    Stream.Seek(ValueAt + ValueLength, TSeekOrigin::Beginning);
  }
}

} // namespace

// Field by field, as the other readers' resets do.
void TAPETag::Reset() {
  Fields.clear();
  Exists = false;
  Version = 0;
  Size = 0;
}

bool TAPETag::LoadFromFile(const WideString& FileName) {
  return LoadTagFromFile(*this, FileName);
}

bool TAPETag::LoadFromStream(TTntFileStream& Stream) {
  Reset();
  bool FooterRead = false;
  try {
    RFooter Footer;
    if (!ReadFooter(Stream, Footer))
      return false;
    FooterRead = true;
    if (AsChars(Footer.Id) != FooterId)
      return true;
    Exists = true;
    Version = Footer.Version;
    Size = static_cast<std::int32_t>(Footer.TagSize);
    ReadFields(Stream, Footer, Fields);
    return true;
  } catch (...) {
    // A failure among the items keeps the items read so far.
    if (!FooterRead)
      Reset();
    return FooterRead;
  }
}

} // namespace padprobe
