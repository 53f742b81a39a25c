#pragma once
// The stream analyser: one MPEG audio file from its first frame to its trailing tags.

#include "audio/FrameHeader.h"
#include "audio/VBRHeader.h"
#include "console/Bytes.h"
#include "console/FileStream.h"
#include "console/WideText.h"
#include "tags/APETag.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace padprobe {

// The encoder codes; each indexes its name in EncoderNames.
enum class Encoder : std::uint8_t { Unknown, Xing, FhG, LAME, Blade, GoGo, Shine, QDesign };

inline constexpr std::array<std::string_view, 8> EncoderNames = {
    "Unknown", "Xing", "FhG", "LAME", "Blade", "GoGo", "Shine", "QDesign"};
static_assert(EncoderNames.size() == static_cast<std::size_t>(Encoder::QDesign) + 1);

class TMPEGaudio {
public:
  TMPEGaudio();
  TMPEGaudio(const TMPEGaudio&) = delete;
  TMPEGaudio& operator=(const TMPEGaudio&) = delete;

  void Reset();
  // Gives false when the file cannot be opened or its analysis failed; true otherwise, also when
  // nothing was found.
  [[nodiscard]] bool LoadFromFile(const WideString& FileName);
  // Why the last LoadFromFile could not open the file: TReadOnlyFile::OpenError; 0 when it
  // opened.
  [[nodiscard]] int OpenError() const { return OpenFailure; }
  // The same analysis over a stream the caller holds: a file or bytes in memory. Gives false
  // when the analysis failed.
  [[nodiscard]] bool LoadFromStream(TTntFileStream& Stream);

  [[nodiscard]] std::uint16_t BitRate() const;
  [[nodiscard]] double Duration() const;
  [[nodiscard]] Encoder EncoderCode() const;
  [[nodiscard]] ByteString EncoderName() const;
  [[nodiscard]] bool IsValid() const;

  std::int64_t FileSize = 0;
  ByteString SignatureText;
  VBRData VBRHeader;
  FrameInfo FirstFrame;
  std::int64_t AudioStart = 0;
  std::int64_t AudioEnd = 0;
  TID3v1 ID3v1Reader;
  TID3v2 ID3v2Reader;
  TAPETag APEReader;

private:
  void Analyse(TTntFileStream& Stream);

  int OpenFailure = 0;
};

} // namespace padprobe
