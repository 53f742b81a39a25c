#include "console/StatusLine.h"

namespace padprobe {

// A console shows no progress here: standard output is one and the same console most often,
// and a run's lines there are progress enough.
bool StatusLineWanted() {
  return false;
}

void ShowStatusLine(std::u16string_view /*Text*/) {}

void EraseStatusLine() {}

} // namespace padprobe
