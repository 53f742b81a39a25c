#pragma once
// The one verdict line for one file.

#include "console/WideText.h"

namespace padprobe {

// The verdict line for the encoder name of a valid stream.
[[nodiscard]] ByteString VerdictForEncoder(const ByteString& EncoderName);

// Analyses the file and gives its verdict line, not yet widened. An exception from the analysis
// passes on. Safe to run for several files at once, one analyser each.
[[nodiscard]] ByteString FileVerdict(const WideString& Path);

// Analyses the file and prints its verdict line. An exception from the analysis passes on.
void ProcessFile(const WideString& Path);

} // namespace padprobe
