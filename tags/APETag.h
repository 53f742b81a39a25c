#pragma once
// TAPETag: the APE tag (APEv1 or APEv2) found by its footer at the end of a file, in front of an
// ID3v1 tag or at the very end, and its items.

#include "console/Bytes.h"
#include "console/FileStream.h"
#include "console/WideText.h"

#include <cstdint>
#include <vector>

namespace padprobe {

struct RField {
  ByteString Name;
  // The value bytes as stored, at most the first 250, trimmed.
  ByteString Value;
};

using AField = std::vector<RField>;

class TAPETag {
public:
  TAPETag() = default;

  void Reset();
  // Gives false when the file cannot be opened or holds no 32 bytes at the footer's place, else
  // true, tag or not. Never throws.
  [[nodiscard]] bool LoadFromFile(const WideString& FileName);
  // The same reading on a stream the caller holds; the stream's position is left anywhere.
  [[nodiscard]] bool LoadFromStream(TTntFileStream& Stream);

  AField Fields;
  bool Exists = false;
  std::uint32_t Version = 0;
  // The footer's tag size as stored: the items and the footer, not a header.
  std::int32_t Size = 0;
};

} // namespace padprobe
