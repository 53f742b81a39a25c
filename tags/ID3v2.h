#pragma once
// TID3v2: the ID3v2 tag (versions 2.2 to 2.4) at the start of a file, its size and its texts.

#include "console/Bytes.h"
#include "console/FileStream.h"
#include "console/WideText.h"

#include <cstdint>

namespace padprobe {

class TID3v2 {
public:
  TID3v2() = default;

  void Reset();
  // Gives false when the file cannot be opened or holds fewer than 10 bytes, else true, tag or
  // not; never throws.
  [[nodiscard]] bool LoadFromFile(const WideString& FileName);
  // The same reading on a stream the caller holds; the stream's position is left anywhere.
  [[nodiscard]] bool LoadFromStream(TTntFileStream& Stream);

  bool Exists = false;
  std::uint8_t Version = 0;
  // The offset of the first byte after the tag, footer included; 0 when it would exceed the file.
  std::int32_t Size = 0;
  ByteString Title;
  ByteString Artist;
  ByteString Album;
  std::uint16_t Track = 0;
  ByteString TrackText;
  ByteString Year;
  ByteString Genre;
  ByteString Comment;
  ByteString Composer;
  ByteString Encoder;
  ByteString Copyright;
  ByteString Language;
  ByteString Link;
  ByteString AudioSizeText;
};

} // namespace padprobe
