// The whole analysis of one file's bytes, read from memory.

#include "app/FileVerdict.h"
#include "audio/MPEGaudio.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  padprobe::TTntFileStream Stream{padprobe::ByteSpan(Data, Size)};
  padprobe::TMPEGaudio Analyser;
  if (Analyser.LoadFromStream(Stream))
    (void)padprobe::VerdictForEncoder(Analyser.IsValid() ? Analyser.EncoderName() : "");
  (void)Analyser.BitRate();
  (void)Analyser.Duration();
  return 0;
}
