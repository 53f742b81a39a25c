#pragma once
// The search for the first frame of a block that the next frame's header confirms.

#include "audio/FrameHeader.h"
#include "audio/VBRHeader.h"
#include "console/Bytes.h"

#include <cstddef>

namespace padprobe {

// Candidates are the positions 0 to size - 1729 only, so that every byte read for a candidate's
// own frame (its header, the six bytes after it, a Xing header) lies inside the buffer; a buffer
// of 1728 bytes or fewer has none. A candidate is confirmed when a valid header, of whatever kind,
// stands whole inside the buffer one frame length further on.
// Frame is always rewritten. At the first confirmed frame, Data becomes the VBR header read there,
// or empty when none stands at its offset; with no confirmed frame Data is left as it was.
void FindFirstFrame(ByteSpan Buffer, VBRData& Data, FrameInfo& Frame);

// False when the four bytes do not fit in the buffer.
[[nodiscard]] bool IsMPEGHeaderAt(ByteSpan Buffer, std::size_t Index);

// The six bytes from Index are all zero; false when they do not fit in the buffer.
[[nodiscard]] bool IsZeroAfterHeader(ByteSpan Buffer, std::size_t Index);

} // namespace padprobe
