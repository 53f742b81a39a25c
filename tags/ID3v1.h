#pragma once
// TID3v1: the ID3v1 tag in the last 128 bytes of a file, the Lyrics3 v2.00 tag in front of it,
// and the table of genre names.

#include "console/Bytes.h"
#include "console/FileStream.h"
#include "console/WideText.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace padprobe {

// An ID3v1 tag is the last 128 bytes of a file.
inline constexpr std::size_t ID3v1TagSize = 128;

constexpr std::size_t GenreCount = 148;
// Indexed by the genre byte; bytes 148 to 255 have no name, and 255 stands for no genre.
extern const std::array<std::string_view, GenreCount> GenreNames;

class TID3v1 {
public:
  TID3v1() = default;

  void Reset();
  // Gives false only when the file cannot be opened or the reading fails by an exception; a file
  // without tags gives true. Never throws.
  [[nodiscard]] bool LoadFromFile(const WideString& FileName);
  // The same reading on a stream the caller holds; the stream's position is left anywhere.
  [[nodiscard]] bool LoadFromStream(TTntFileStream& Stream);

  // The bytes the Lyrics3 tag takes, 0 without one.
  [[nodiscard]] std::int32_t Lyrics3Size() const;
  // The bytes the ID3v1 and Lyrics3 tags take at the end of the file.
  [[nodiscard]] std::int32_t Size() const;

  // Each keeps the text without its trailing bytes of value 32 or below, and fills the matching
  // extended field when the text is longer than 30 bytes.
  void SetTitle(std::string_view Text);
  void SetArtist(std::string_view Text);
  void SetAlbum(std::string_view Text);
  void SetComment(std::string_view Text);
  // Keeps at most the first 4 bytes.
  void SetYear(std::string_view Text);

  bool Exists = false;
  // 1 for an ID3v1.0 tag, 2 for ID3v1.1.
  std::uint8_t TagVersion = 1;
  ByteString Title;
  ByteString Artist;
  ByteString Album;
  ByteString Year;
  ByteString Comment;
  std::uint8_t Track = 0;
  std::uint8_t Genre = 255;
  bool HasLyrics3 = false;
  std::int32_t Lyrics3Length = 0;
  ByteString ExtendedArtist;
  ByteString ExtendedAlbum;
  ByteString ExtendedTitle;
  ByteString ExtendedComment;
  ByteString Images;
  ByteString Author;
  ByteString Lyrics;

private:
  void ReadTag(TTntFileStream& Stream, std::int64_t FileSize);
  void ReadLyrics3(TTntFileStream& Stream, std::int64_t FileSize);
  void ReadLyrics3Fields(TTntFileStream& Stream, std::int64_t FileSize);
  // Gives false for a field id that ends the fields.
  bool ApplyLyrics3Field(std::string_view Id, std::string_view Value);
};

} // namespace padprobe
