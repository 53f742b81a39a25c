/*
 * Matches names against wildcard patterns by folded code points, so a surrogate pair counts as one
 * character for "?". The constructor folds the pattern once; Matches folds each name the same way.
 */
#include "console/CaseFold.h"
#include "console/FolderSearch.h"

namespace padprobe {

std::u32string FoldedName(std::u16string_view Name) {
  std::u32string Result;
  Result.reserve(Name.size());
  for (std::size_t I = 0; I < Name.size();)
    Result += FoldCase(NextCodePoint(Name, I));
  return Result;
}

TFoldedMask::TFoldedMask(std::u16string_view Mask) : Pattern(FoldedName(Mask)) {}

bool TFoldedMask::Matches(std::u16string_view Name) const {
  const auto N = FoldedName(Name);
  const auto& P = Pattern;
  // Greedy match with one backtrack point at the last "*": linear in practice, never exponential.
  std::size_t In = 0;
  std::size_t Pi = 0;
  std::size_t StarP = std::u16string_view::npos;
  std::size_t StarN = 0;
  while (In < N.size()) {
    if (Pi < P.size() && P[Pi] == U'*') {
      StarP = Pi++;
      StarN = In;
    } else if (Pi < P.size() && (P[Pi] == U'?' || P[Pi] == N[In])) {
      ++In;
      ++Pi;
    } else if (StarP != std::u16string_view::npos) {
      // Let the last star take one more character and retry: "a*b" on "acb" fails at c, then
      // matches b with the star holding c.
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

} // namespace padprobe
