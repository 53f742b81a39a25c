#include "console/FoldedMask.h"

#include "console/CaseFold.h"
#include "console/WideText.h"

#include <algorithm>

namespace padprobe {
namespace {

// Greedy match with one backtrack point at the last "*": linear in practice, never exponential.
// Unit(I) is the I-th folded character of the name, Length their count.
template <typename TUnit>
bool MatchFolded(const std::u32string& P, std::size_t Length, const TUnit& Unit) {
  std::size_t In = 0;
  std::size_t Pi = 0;
  std::size_t StarP = std::u32string::npos;
  std::size_t StarN = 0;
  while (In < Length) {
    if (Pi < P.size() && P[Pi] == U'*') {
      StarP = Pi++;
      StarN = In;
    } else if (Pi < P.size() && (P[Pi] == U'?' || P[Pi] == Unit(In))) {
      ++In;
      ++Pi;
    } else if (StarP != std::u32string::npos) {
      Pi = StarP + 1;
      In = ++StarN;
    } else {
      return false;
    }
  }
  while (Pi < P.size() && P[Pi] == U'*')
    ++Pi;
  return Pi == P.size();
}

} // namespace

std::u32string FoldedName(std::u16string_view Name) {
  std::u32string Result;
  Result.reserve(Name.size());
  for (std::size_t I = 0; I < Name.size();)
    Result += FoldCase(NextCodePoint(Name, I));
  return Result;
}

TFoldedMask::TFoldedMask(std::u16string_view Mask) : Pattern(FoldedName(Mask)) {}

bool TFoldedMask::Matches(std::u16string_view Name) const {
  // A name without surrogates has a code point in each unit: it is folded as it is matched, with
  // no folded copy made for each name of a folder.
  if (std::none_of(Name.begin(), Name.end(), [](char16_t Unit) { return IsSurrogate(Unit); }))
    return MatchFolded(Pattern, Name.size(), [Name](std::size_t I) { return FoldCase(Name[I]); });
  const auto N = FoldedName(Name);
  return MatchFolded(Pattern, N.size(), [&N](std::size_t I) { return N[I]; });
}

} // namespace padprobe
