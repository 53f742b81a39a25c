/*
 * Turns the analysis of one file into its verdict line: unreadable, not LAME, or the encoder's
 * name.
 */
#include "app/FileVerdict.h"

#include "audio/MPEGaudio.h"

namespace padprobe {

ByteString VerdictForEncoder(const ByteString& EncoderName) {
  // Tested first, since the bare name would also pass the prefix test below and be returned
  // unchanged.
  if (EncoderName == "LAME")
    return "LAME version not known";
  if (EncoderName.starts_with("LAME"))
    return EncoderName;
  return "not LAME";
}

TVerdict FileVerdict(const WideString& Path) {
  TMPEGaudio Analyser;
  if (!Analyser.LoadFromFile(Path)) {
    const int Reason = Analyser.OpenError();
    return {"could not read file", Reason == TReadOnlyFile::NotRegular ? NotRegularFile : Reason};
  }
  if (!Analyser.IsValid())
    return "not LAME";
  return VerdictForEncoder(Analyser.EncoderName());
}

} // namespace padprobe
