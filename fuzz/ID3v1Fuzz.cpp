// The ID3v1 reader over arbitrary bytes.

#include "console/FileStream.h"
#include "tags/ID3v1.h"

#include <cstdint>

// Inputs under 15 bytes reach neither tag, since even the Lyrics3 end marker needs that many.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  padprobe::TTntFileStream Stream(padprobe::ByteSpan(Data, Size));
  padprobe::TID3v1 Reader;
  (void)Reader.LoadFromStream(Stream);
  return 0;
}
