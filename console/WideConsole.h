#pragma once
// The program's one writer of UTF-16 lines to standard output, and the routines that print
// through it.

#include "console/WideText.h"

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace padprobe {

class TWideStdOut {
public:
  // Throws std::system_error when standard output is no valid handle.
  TWideStdOut();
  // Writes the gathered lines, then closes standard output.
  ~TWideStdOut();
  TWideStdOut(const TWideStdOut&) = delete;
  TWideStdOut& operator=(const TWideStdOut&) = delete;

  // A console gets the text and the line end in one call, as the console's text. Elsewhere the
  // line, in the platform's redirected form (raw UTF-16LE and CR LF on Windows, UTF-8 and LF on
  // POSIX), is gathered with the lines before it, and whole lines are written together once
  // they would pass GatherLimit: one call for many lines where each call costs more than its
  // bytes. Gives false when a write fell short.
  bool WriteLine(std::u16string_view Text);
  bool WriteFormatLine(std::u16string_view Pattern, std::initializer_list<std::string_view> Args);
  // Writes the gathered lines now; gives false when the write fell short.
  bool Flush();

  static constexpr std::size_t GatherLimit = 65536;

  std::intptr_t Handle = -1;
  bool ToConsole = false;
  // Set when a write failed for good: no one reads the output any more (a pipe whose reader
  // left), or the disk or the file-size limit takes no more.
  bool SinkGone = false;

private:
  // The platform's own: the line as the console gets it; the line's redirected bytes appended to
  // Out; one write of bytes.
  bool WriteToConsole(std::u16string_view Text);
  static void AppendRedirected(std::u16string_view Text, std::string& Out);
  bool WriteBytes(std::string_view Bytes);

  // Redirected, the lines not yet written, as they will be written.
  std::string Gathered;
};

extern std::unique_ptr<TWideStdOut> StdOut;

// Each writes nothing and gives false while StdOut is empty.
bool PrintLine(std::u16string_view Text);
bool PrintFormatLine(std::u16string_view Pattern, std::initializer_list<std::string_view> Args);
// Writes the lines gathered so far. Called before the output waits (for a file, for the walk),
// so that no line that is ready waits with it. Gives false when the write fell short.
bool FlushLines();
// True once a line could not be written because the output takes no more for good (its reader
// has gone, the disk is full): nothing more can be seen, so the run may stop.
[[nodiscard]] bool OutputClosed();
// "ERROR: " and the exception's message.
void PrintError(const std::exception& Error);

// What a terminal shows in place of a character it must not get.
constexpr char16_t ReplacementCharacter = 0xFFFD;
// A character a terminal must not get: a control character, which could drive it, or a line or
// paragraph separator or a bidirectional control, which could make a shown name read other than
// it is. None is a surrogate.
[[nodiscard]] bool IsUnsafeOnTerminal(char32_t Code);

} // namespace padprobe
