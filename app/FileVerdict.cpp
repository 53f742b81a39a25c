/*
 * Analyses one file and words the result, keeping an unreadable file apart from an invalid stream.
 */
#include "app/FileVerdict.h"

#include "audio/MPEGaudio.h"

namespace padprobe {

ByteString VerdictForEncoder(const ByteString& EncoderName) {
  if (EncoderName == "LAME")
    return "LAME version not known";
  // The bare name has returned above, so "LAME3.100" comes back whole.
  if (EncoderName.starts_with("LAME"))
    return EncoderName;
  return "not LAME";
}

ByteString FileVerdict(const WideString& Path) {
  TMPEGaudio Analyser;
  if (!Analyser.LoadFromFile(Path))
    return "could not read file";
  if (!Analyser.IsValid())
    return "not LAME";
  return VerdictForEncoder(Analyser.EncoderName());
}

} // namespace padprobe
