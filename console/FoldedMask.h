#pragma once
// Names folded for the case-ignoring match of the folder search: a plain name by its folded code
// points, a wildcard pattern folded once.

#include <string>
#include <string_view>

namespace padprobe {

// The name's code points, each case-folded: two names match a plain pattern alike when these are
// equal.
[[nodiscard]] std::u32string FoldedName(std::u16string_view Name);

// A wildcard pattern, "*" any run and "?" one character, folded once for case-ignoring matches.
class TFoldedMask {
public:
  explicit TFoldedMask(std::u16string_view Mask);
  [[nodiscard]] bool Matches(std::u16string_view Name) const;

private:
  std::u32string Pattern;
};

} // namespace padprobe
