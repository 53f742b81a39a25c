#pragma once
// POSIX names are bytes: they become wide text by UTF-8 decoding in which every byte that is not
// part of valid UTF-8 becomes the lone surrogate U+DC00 + byte, and go back exactly.

#include "console/WideText.h"

#include <string>
#include <string_view>

namespace padprobe {

[[nodiscard]] WideString WideFromNative(std::string_view Bytes);
[[nodiscard]] std::string NativeFromWide(std::u16string_view Text);

} // namespace padprobe
