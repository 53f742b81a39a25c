#include "tags/ID3v2.h"

#include "tags/TagFile.h"
#include "tags/TagText.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

namespace padprobe {
namespace {

// The tag header: "ID3", major version, revision, flags and the four size bytes.
constexpr std::size_t TagHeaderSize = 10;
constexpr std::size_t VersionByte = 3;
constexpr std::size_t FlagsByte = 5;
// Flags bit 4: a footer of ten bytes follows the tag.
constexpr std::uint8_t FooterFlag = 0x10;
constexpr std::int32_t FooterSize = 10;

// A frame header of versions 3 and 4: a four-character id, a 32-bit size and two flags bytes.
constexpr std::size_t FourCharHeaderSize = 10;
constexpr std::size_t FourCharIdSize = 4;
constexpr std::size_t SecondFlagsByte = 9;
// Bit 7 of the second flags byte: the frame's data is not taken.
constexpr std::uint8_t SkippedFrameFlag = 0x80;
// A frame header of version 2: a three-character id and a 24-bit size, no flags.
constexpr std::size_t ThreeCharHeaderSize = 6;
constexpr std::size_t ThreeCharIdSize = 3;
constexpr std::size_t SlotCount = 17;
constexpr std::size_t SlotSize = 500;

constexpr std::array<std::string_view, SlotCount> FourCharFrameIds = {
    "TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "COMM", "TCOM", "TENC",
    "TCOP", "TLAN", "WXXX", "TDRC", "TOPE", "TIT1", "TOAL", "TSIZ"};
constexpr std::array<std::string_view, SlotCount> ThreeCharFrameIds = {
    "TT2", "TP1", "TAL", "TRK", "TYE", "TCO", "COM", "TCM", "TEN",
    "TCR", "TLA", "WXX", "TOR", "TOA", "TT1", "TOT", "TSI"};

// The slots in the order of the id tables.
enum FrameSlot : std::size_t {
  TitleSlot,
  ArtistSlot,
  AlbumSlot,
  TrackSlot,
  YearSlot,
  GenreSlot,
  CommentSlot,
  ComposerSlot,
  EncoderSlot,
  CopyrightSlot,
  LanguageSlot,
  LinkSlot,
  RecordingTimeSlot,
  OriginalArtistSlot,
  ContentGroupSlot,
  OriginalAlbumSlot,
  AudioSizeSlot
};

using SlotBytes = std::array<std::uint8_t, SlotSize>;

// A slot stands for its frame's first 500 data bytes, those the file gave followed by zero bytes.
// Only the bytes read and this many zero bytes after them are kept: every rule finds there what
// it finds in all 500 (the end of a 16-bit text and a description's terminator lie within three
// bytes of the last byte read, and a comment's language code within four of the slot's start),
// and trimming 500 bytes for a text of ten was most of a tag's cost.
constexpr std::size_t SlotZeros = 8;

// The frame ids of a table as numbers, so that an id is looked up by 17 comparisons of words.
template <std::size_t IdSize>
constexpr std::uint32_t IdWord(std::string_view Id) {
  std::uint32_t Word = 0;
  for (std::size_t I = 0; I < IdSize; ++I)
    Word = Word << 8 | static_cast<std::uint8_t>(Id[I]);
  return Word;
}
template <std::size_t IdSize>
constexpr std::array<std::uint32_t, SlotCount>
IdWords(const std::array<std::string_view, SlotCount>& Ids) {
  std::array<std::uint32_t, SlotCount> Words{};
  for (std::size_t I = 0; I < SlotCount; ++I)
    Words[I] = IdWord<IdSize>(Ids[I]);
  return Words;
}
constexpr auto FourCharIdWords = IdWords<FourCharIdSize>(FourCharFrameIds);
constexpr auto ThreeCharIdWords = IdWords<ThreeCharIdSize>(ThreeCharFrameIds);

// The working record of one load. A frame's data is read straight into a spare buffer, which
// changes places with its slot's when the frame is taken, so that no frame's bytes are cleared
// or copied. Buffers are left unset: only a slot's first Length bytes are read, and the read
// that fills a buffer and its zero bytes writes them.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): the buffers are left unset, see above.
struct TagInfo {
  std::array<std::uint8_t, TagHeaderSize> Header{};
  std::int64_t FileSize = 0;
  std::array<SlotBytes, SlotCount + 1> Buffers;
  // The buffer of each slot, and the spare one last.
  std::array<std::uint8_t, SlotCount + 1> BufferOf = [] {
    std::array<std::uint8_t, SlotCount + 1> Order{};
    for (std::size_t I = 0; I < Order.size(); ++I)
      Order[I] = static_cast<std::uint8_t>(I);
    return Order;
  }();
  // Per slot the bytes kept, 0 while the slot is empty.
  std::array<std::uint16_t, SlotCount> Length{};

  SlotBytes& Spare() { return Buffers[BufferOf[SlotCount]]; }
};

std::int32_t ComputeTagSize(const TagInfo& Info) {
  const auto& H = Info.Header;
  // Weighted by 7 bits a byte, but the top bits are kept: a last byte of 0x80 adds 128.
  std::int32_t Size =
      (H[6] << 21) + (H[7] << 14) + (H[8] << 7) + H[9] + static_cast<std::int32_t>(TagHeaderSize);
  if ((H[FlagsByte] & FooterFlag) != 0)
    Size += FooterSize;
  return Size > Info.FileSize ? 0 : Size;
}

// The spare buffer holds the frame's data: the first Kept bytes, the read and its zero bytes.
void StoreFrame(std::span<const std::uint32_t, SlotCount> Ids, std::uint32_t Id, std::size_t Kept,
                TagInfo& Info) {
  const auto Found = std::find(Ids.begin(), Ids.end(), Id);
  if (Found == Ids.end() || Info.Spare()[0] > 1)
    return;
  const auto Slot = static_cast<std::size_t>(Found - Ids.begin());
  std::swap(Info.BufferOf[Slot], Info.BufferOf[SlotCount]);
  Info.Length[Slot] = static_cast<std::uint16_t>(Kept);
}

void WalkFrames(TTntFileStream& Stream, std::uint8_t Version, std::int32_t TagSize, TagInfo& Info) {
  const bool FourChar = Version != 2;
  const std::size_t FrameHeaderSize = FourChar ? FourCharHeaderSize : ThreeCharHeaderSize;
  const auto& Ids = FourChar ? FourCharIdWords : ThreeCharIdWords;
  const std::int64_t FileEnd = Stream.Size();

  std::array<std::uint8_t, FourCharHeaderSize> HeaderBuffer{};
  const auto FrameHeader = std::span(HeaderBuffer).first(FrameHeaderSize);
  if (Stream.Seek(TagHeaderSize, TSeekOrigin::Beginning) < 0)
    return;
  while (Stream.Position() < TagSize && Stream.Position() < FileEnd) {
    if (Stream.Read(FrameHeader) < FrameHeaderSize)
      return;
    // Padding, a footer, an extended header's size bytes or audio data end the walk here.
    if (FrameHeader[0] < 'A' || FrameHeader[0] > 'Z')
      return;
    const std::int64_t DataStart = Stream.Position();
    // The id, then the size.
    const std::uint32_t Id = FourChar ? ReadBE32(FrameHeader.data()) : ReadBE24(FrameHeader.data());
    const std::uint32_t FrameSize =
        FourChar ? ReadBE32(&FrameHeader[FourCharIdSize]) : ReadBE24(&FrameHeader[ThreeCharIdSize]);
    SlotBytes& Data = Info.Spare();
    const std::size_t Count =
        Stream.Read(std::span(Data).first(std::min<std::size_t>(FrameSize, SlotSize)));
    const std::size_t Kept = std::min(Count + SlotZeros, SlotSize);
    std::fill(Data.begin() + static_cast<std::ptrdiff_t>(Count),
              Data.begin() + static_cast<std::ptrdiff_t>(Kept), std::uint8_t{0});
    if (!FourChar || (FrameHeader[SecondFlagsByte] & SkippedFrameFlag) == 0)
      StoreFrame(Ids, Id, Kept, Info);
    Stream.Seek(DataStart + FrameSize, TSeekOrigin::Beginning);
  }
}

// The text after a slot's first byte, its encoding: 0 or 1, as the walk takes no other. Encoding
// 1 is UTF-16 read little-endian whatever its mark; each unit is narrowed by itself. The text
// goes straight into the field that keeps it.
void DecodeText(bool Wide, std::string_view Body, ByteString& Out) {
  if (!Wide) {
    Out = Trim(Body);
    return;
  }
  std::u16string Units;
  const std::size_t Pairs = Body.size() / 2;
  for (std::size_t I = 0; I < Pairs; ++I) {
    const auto Low = static_cast<std::uint8_t>(Body[2 * I]);
    const auto High = static_cast<std::uint8_t>(Body[2 * I + 1]);
    const auto Unit = static_cast<char16_t>(Low | High << 8);
    if (Unit == 0)
      break;
    // Drops the byte-order mark FF FE, and with it every unit whose low byte is 0xFF.
    if (Low != 0xFF)
      Units += Unit;
  }
  const ByteString Narrowed = NarrowEachUnit(Units);
  Out = Trim(Narrowed);
}

std::string_view SlotData(const TagInfo& Info, FrameSlot Slot) {
  return AsChars(std::span(Info.Buffers[Info.BufferOf[Slot]]).first(Info.Length[Slot]));
}

// Most slots are empty: they give an empty text without a call to decode one.
void SlotText(const TagInfo& Info, FrameSlot Slot, ByteString& Out) {
  const std::string_view Data = SlotData(Info, Slot);
  if (Data.empty()) {
    Out.clear();
  } else {
    DecodeText(Data[0] == 1, Data.substr(1), Out);
  }
}

void FirstNonEmptyText(const TagInfo& Info, FrameSlot First, FrameSlot Second, ByteString& Out) {
  SlotText(Info, First, Out);
  if (Out.empty())
    SlotText(Info, Second, Out);
}

// A description, ended by a zero character, stands before the text; comments also carry a
// three-byte language code after the encoding byte.
void DescribedText(const TagInfo& Info, FrameSlot Slot, bool HasLanguage, ByteString& Out) {
  const std::string_view Data = SlotData(Info, Slot);
  if (Data.empty()) {
    Out.clear();
    return;
  }
  const char Encoding = Data[0];
  std::string_view Rest = Data.substr(HasLanguage ? 4 : 1);
  // The count of bytes before the text: the description and its terminator. With no
  // terminator, the wide case still loses one byte and the 8-bit case none.
  std::size_t Skip = 0;
  if (Encoding == 1) {
    Skip = 1;
    for (std::size_t I = 0; I + 1 < Rest.size(); I += 2) {
      if (Rest[I] == '\0' && Rest[I + 1] == '\0') {
        Skip = I + 2;
        break;
      }
    }
  } else if (const auto Zero = Rest.find('\0'); Zero != std::string_view::npos) {
    Skip = Zero + 1;
  }
  DecodeText(Encoding == 1, Rest.substr(Skip), Out);
}

std::uint16_t TrackNumber(std::string_view Text) {
  const auto Number = ParseInteger(Text.substr(0, Text.find('/'))).value_or(0);
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(Number));
}

// The ten header bytes from the start of the stream; false when they cannot be read whole.
bool ReadTagHeader(TTntFileStream& Stream, TagInfo& Info) {
  if (Stream.Seek(0, TSeekOrigin::Beginning) < 0 || Stream.Read(Info.Header) < TagHeaderSize)
    return false;
  Info.FileSize = Stream.Size();
  return true;
}

// The texts and the track number from the slots the walk filled.
void DeriveTexts(const TagInfo& Info, TID3v2& Tag) {
  FirstNonEmptyText(Info, TitleSlot, ContentGroupSlot, Tag.Title);
  FirstNonEmptyText(Info, ArtistSlot, OriginalArtistSlot, Tag.Artist);
  FirstNonEmptyText(Info, AlbumSlot, OriginalAlbumSlot, Tag.Album);
  SlotText(Info, TrackSlot, Tag.TrackText);
  Tag.Track = TrackNumber(Tag.TrackText);
  SlotText(Info, YearSlot, Tag.Year);
  if (Tag.Year.empty()) {
    SlotText(Info, RecordingTimeSlot, Tag.Year);
    Tag.Year.resize(std::min<std::size_t>(Tag.Year.size(), 4));
  }
  SlotText(Info, GenreSlot, Tag.Genre);
  if (const auto Close = Tag.Genre.rfind(')'); Close != ByteString::npos)
    Tag.Genre.erase(0, Close + 1);
  DescribedText(Info, CommentSlot, true, Tag.Comment);
  SlotText(Info, ComposerSlot, Tag.Composer);
  SlotText(Info, EncoderSlot, Tag.Encoder);
  SlotText(Info, CopyrightSlot, Tag.Copyright);
  SlotText(Info, LanguageSlot, Tag.Language);
  DescribedText(Info, LinkSlot, false, Tag.Link);
  SlotText(Info, AudioSizeSlot, Tag.AudioSizeText);
}

} // namespace

// Field by field, the texts cleared in place: an analysis resets each reader twice a file, and
// building a whole new reader of empty texts to move in cost more than the tag's own reading.
void TID3v2::Reset() {
  Exists = false;
  Version = 0;
  Size = 0;
  Track = 0;
  for (ByteString* Text : {&Title, &Artist, &Album, &TrackText, &Year, &Genre, &Comment, &Composer,
                           &Encoder, &Copyright, &Language, &Link, &AudioSizeText})
    Text->clear();
}

bool TID3v2::LoadFromFile(const WideString& FileName) {
  return LoadTagFromFile(*this, FileName);
}

bool TID3v2::LoadFromStream(TTntFileStream& Stream) {
  Reset();
  bool HeaderRead = false;
  try {
    TagInfo Info;
    if (!ReadTagHeader(Stream, Info))
      return false;
    HeaderRead = true;
    if (AsChars(std::span(Info.Header).first(3)) != "ID3")
      return true;
    Exists = true;
    Version = Info.Header[VersionByte];
    Size = ComputeTagSize(Info);
    if (Version < 2 || Version > 4 || Size == 0)
      return true;
    Stream.TagEndsAt(Size);
    WalkFrames(Stream, Version, Size, Info);
    DeriveTexts(Info, *this);
    return true;
  } catch (...) {
    // The reads and the walk do not throw: what gets here is memory running out while the texts
    // are derived. The load still gives true, with the texts derived before the failure.
    if (!HeaderRead)
      Reset();
    return HeaderRead;
  }
}

} // namespace padprobe
