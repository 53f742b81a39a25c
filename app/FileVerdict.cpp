#include "app/FileVerdict.h"

#include "audio/MPEGaudio.h"
#include "console/WideConsole.h"

namespace padprobe {

ByteString VerdictForEncoder(const ByteString& EncoderName) {
  if (EncoderName == "LAME")
    return "LAME version not known";
  if (EncoderName.starts_with("LAME"))
    return EncoderName;
  return "not LAME";
}

void ProcessFile(const WideString& Path) {
  TMPEGaudio Analyser;
  ByteString Verdict;
  if (!Analyser.LoadFromFile(Path))
    Verdict = "could not read file";
  else if (!Analyser.IsValid())
    Verdict = "not LAME";
  else
    Verdict = VerdictForEncoder(Analyser.EncoderName());
  PrintLine(Widen(Verdict));
}

} // namespace padprobe
