// The APETag reader over arbitrary bytes.

#include "console/FileStream.h"
#include "tags/APETag.h"

#include <cstdint>

// Inputs of 32 bytes or fewer stop at the footer check; only longer ones reach the items.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  padprobe::TTntFileStream Stream(padprobe::ByteSpan(Data, Size));
  padprobe::TAPETag Reader;
  (void)Reader.LoadFromStream(Stream);
  return 0;
}
