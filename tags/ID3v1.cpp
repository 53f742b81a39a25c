#include "tags/ID3v1.h"

#include "tags/TagFile.h"
#include "tags/TagText.h"

#include <initializer_list>
#include <vector>

namespace padprobe {
namespace {

constexpr std::size_t TextWidth = 30;
// The six size digits and "LYRICS200".
constexpr std::size_t EndMarkerSize = 15;
constexpr std::string_view EndMarkerId = "LYRICS200";
constexpr std::string_view StartMarker = "LYRICSBEGIN";
// Field id (3 bytes) and value length (5 digits).
constexpr std::size_t FieldHeaderSize = 8;

void SetWithExtended(ByteString& Field, ByteString& Extended, std::string_view Text) {
  Field = TrimEnd(Text);
  if (Field.size() > TextWidth) {
    Extended = Field;
  } else {
    Extended.clear();
  }
}

// Every occurrence, left to right; the replacement is not searched again.
ByteString ReplaceAll(std::string_view Text, std::string_view From, std::string_view To) {
  ByteString Result;
  Result.reserve(Text.size());
  std::size_t Start = 0;
  for (auto Found = Text.find(From); Found != std::string_view::npos;
       Found = Text.find(From, Start)) {
    Result.append(Text.substr(Start, Found - Start)).append(To);
    Start = Found + From.size();
  }
  Result.append(Text.substr(Start));
  return Result;
}

} // namespace

// Field by field, the texts cleared in place, as the ID3v2 reader's reset does.
void TID3v1::Reset() {
  Exists = false;
  TagVersion = 1;
  Track = 0;
  Genre = 255;
  HasLyrics3 = false;
  Lyrics3Length = 0;
  for (ByteString* Text :
       {&Title, &Artist, &Album, &Year, &Comment, &ExtendedArtist, &ExtendedAlbum, &ExtendedTitle,
        &ExtendedComment, &Images, &Author, &Lyrics})
    Text->clear();
}

std::int32_t TID3v1::Lyrics3Size() const {
  return Lyrics3Length > 0 ? Lyrics3Length + static_cast<std::int32_t>(EndMarkerSize) : 0;
}

std::int32_t TID3v1::Size() const {
  return Exists ? Lyrics3Size() + static_cast<std::int32_t>(ID3v1TagSize) : Lyrics3Size();
}

void TID3v1::SetTitle(std::string_view Text) {
  SetWithExtended(Title, ExtendedTitle, Text);
}
void TID3v1::SetArtist(std::string_view Text) {
  SetWithExtended(Artist, ExtendedArtist, Text);
}
void TID3v1::SetAlbum(std::string_view Text) {
  SetWithExtended(Album, ExtendedAlbum, Text);
}
void TID3v1::SetComment(std::string_view Text) {
  SetWithExtended(Comment, ExtendedComment, Text);
}
void TID3v1::SetYear(std::string_view Text) {
  Year = TrimEnd(Text).substr(0, 4);
}

bool TID3v1::LoadFromFile(const WideString& FileName) {
  return LoadTagFromFile(*this, FileName);
}

bool TID3v1::LoadFromStream(TTntFileStream& Stream) {
  Reset();
  try {
    const std::int64_t FileSize = Stream.Size();
    ReadTag(Stream, FileSize);
    ReadLyrics3(Stream, FileSize);
    return true;
  } catch (...) {
    // What was read before the failure stays.
    return false;
  }
}

void TID3v1::ReadTag(TTntFileStream& Stream, std::int64_t FileSize) {
  std::array<std::uint8_t, ID3v1TagSize> Tag{};
  if (FileSize < static_cast<std::int64_t>(ID3v1TagSize) ||
      Stream.Seek(FileSize - static_cast<std::int64_t>(ID3v1TagSize), TSeekOrigin::Beginning) < 0 ||
      Stream.Read(Tag) < ID3v1TagSize)
    return;
  // Texts are taken over their full width: a zero byte inside does not end them.
  const auto Text = [&Tag](std::size_t At, std::size_t Width) {
    return AsChars(std::span(Tag).subspan(At, Width));
  };
  if (Text(0, 3) != "TAG")
    return;
  Exists = true;
  // Some writers put a blank rather than a zero byte in front of the track number.
  const bool IsVersion11 = (Tag[125] == 0 && Tag[126] != 0) || (Tag[125] == ' ' && Tag[126] != ' ');
  TagVersion = IsVersion11 ? 2 : 1;
  SetTitle(Text(3, TextWidth));
  SetArtist(Text(33, TextWidth));
  SetAlbum(Text(63, TextWidth));
  SetYear(Text(93, 4));
  if (IsVersion11) {
    SetComment(Text(97, 28));
    Track = Tag[126];
  } else {
    SetComment(Text(97, TextWidth));
  }
  Genre = Tag[127];
}

void TID3v1::ReadLyrics3(TTntFileStream& Stream, std::int64_t FileSize) {
  const std::int64_t EndMarkerAt =
      FileSize - static_cast<std::int64_t>(Exists ? ID3v1TagSize + EndMarkerSize : EndMarkerSize);
  std::array<std::uint8_t, EndMarkerSize> EndMarker{};
  if (EndMarkerAt < 0 || Stream.Seek(EndMarkerAt, TSeekOrigin::Beginning) < 0 ||
      Stream.Read(EndMarker) < EndMarkerSize || AsChars(EndMarker).substr(6) != EndMarkerId)
    return;
  Lyrics3Length = ParseInteger(AsChars(EndMarker).substr(0, 6)).value_or(0);
  if (Lyrics3Length <= 0)
    return;

  std::array<std::uint8_t, StartMarker.size()> Start{};
  const std::int64_t StartAt = EndMarkerAt - Lyrics3Length;
  if (StartAt < 0 || Stream.Seek(StartAt, TSeekOrigin::Beginning) < 0 ||
      Stream.Read(Start) < Start.size() || AsChars(Start) != StartMarker) {
    Lyrics3Length = 0;
    return;
  }
  HasLyrics3 = true;
  ReadLyrics3Fields(Stream, FileSize);
}

// The fields are read until an id or a length that is not one of a field. Past the last field
// come the size digits and "LYRICS200", and a length of three digits and "LY" is no number.
void TID3v1::ReadLyrics3Fields(TTntFileStream& Stream, std::int64_t FileSize) {
  std::array<std::uint8_t, FieldHeaderSize> Header{};
  std::vector<std::uint8_t> Value;
  while (Stream.Read(Header) == FieldHeaderSize) {
    const auto Length = ParseInteger(AsChars(Header).substr(3, 5));
    if (!Length || *Length < 0)
      return;
    // A value cut short by the end of the file is not taken.
    if (*Length > FileSize - Stream.Position())
      return;
    Value.resize(static_cast<std::size_t>(*Length));
    if (!Value.empty() && Stream.Read(Value) < Value.size())
      return;
    if (!ApplyLyrics3Field(AsChars(std::span(Header).first(3)), AsChars(Value)))
      return;
  }
}

bool TID3v1::ApplyLyrics3Field(std::string_view Id, std::string_view Value) {
  if (Id == "IND") {
    return true;
  }
  if (Id == "LYR") {
    Lyrics = ReplaceAll(ReplaceAll(Trim(Value), "\r", "\r\n"), "\r\n\n", "\r\n");
  } else if (Id == "INF") {
    SetComment(Trim(Value));
  } else if (Id == "AUT") {
    Author = Trim(Value);
  } else if (Id == "EAL") {
    SetAlbum(Trim(Value));
  } else if (Id == "EAR") {
    SetArtist(Trim(Value));
  } else if (Id == "ETT") {
    SetTitle(Trim(Value));
  } else if (Id == "IMG") {
    Images = ByteString(Value);
  } else {
    return false;
  }
  return true;
}

} // namespace padprobe
