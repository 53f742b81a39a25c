#pragma once
// A name looked for as it stands, letter case ignored: its "*" and "?" are ordinary characters.

#include "console/WideText.h"

#include <string>
#include <string_view>

namespace padprobe {

class TLiteralName {
public:
  explicit TLiteralName(std::u16string_view Name);
  [[nodiscard]] bool Matches(std::u16string_view Name) const;

private:
  std::u32string Folded;
};

// A wildcard mask that every name the literal name matches also matches, each "*" and "?" of it
// made "?": the folder search finds the candidates, TLiteralName keeps the right ones.
[[nodiscard]] WideString CandidateMask(std::u16string_view Name);

} // namespace padprobe
