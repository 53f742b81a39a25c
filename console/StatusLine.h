#pragma once
// A status line on standard error, rewritten in place: for the progress of a long run whose
// standard output goes to a file or a pipe.

#include <cstddef>
#include <string>
#include <string_view>

namespace padprobe {

// True when standard error is a terminal and standard output is not.
[[nodiscard]] bool StatusLineWanted();
// Shows Text in place of the status line shown before: in the terminal's safe form (a lone
// surrogate or a character a terminal must not get as U+FFFD), cut to the terminal's width, in
// one write.
void ShowStatusLine(std::u16string_view Text);
// Leaves the line as it was before the first status line.
void EraseStatusLine();

// The UTF-8 bytes that show Text on a terminal within Width columns; a wide (East Asian)
// character takes two, a combining mark none.
[[nodiscard]] std::string TerminalText(std::u16string_view Text, std::size_t Width);

} // namespace padprobe
