#pragma once
// The one verdict line for one file.

#include "app/FileRecord.h"
#include "console/WideText.h"

namespace padprobe {

// The verdict line for the encoder name of a valid stream.
[[nodiscard]] ByteString VerdictForEncoder(const ByteString& EncoderName);

// Analyses the file and gives its verdict line, not yet widened, and for "could not read file"
// the reason of the open that failed (0 when the file opened: its analysis failed). An exception
// from the analysis passes on. Safe to run for several files at once, one analyser each.
[[nodiscard]] TVerdict FileVerdict(const WideString& Path);

} // namespace padprobe
