#pragma once
// The one way each tag reader loads from a file name: open, then read the stream.

#include "console/FileStream.h"

namespace padprobe {

// Gives false, the reader reset, when the file cannot be opened; else what the stream gave.
// LoadFromStream resets the reader itself and never throws, so only a failed open is caught.
template <typename TReader>
bool LoadTagFromFile(TReader& Reader, const WideString& FileName) {
  try {
    TTntFileStream Stream(FileName);
    return Reader.LoadFromStream(Stream);
  } catch (...) {
    Reader.Reset();
    return false;
  }
}

} // namespace padprobe
