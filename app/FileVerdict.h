#pragma once
// The one verdict line for one file.

#include "console/WideText.h"

namespace padprobe {

// The verdict line for the encoder name of a valid stream.
[[nodiscard]] ByteString VerdictForEncoder(const ByteString& EncoderName);

// Analyses the file and gives its verdict line, not yet widened. An exception from the analysis
// passes on. Safe to run for several files at once, one analyser each.
[[nodiscard]] ByteString FileVerdict(const WideString& Path);

} // namespace padprobe
