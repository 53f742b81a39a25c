/*
 * Compares names by their folded forms, the sought one folded once at construction; a candidate
 * mask can match too much, so Matches decides.
 */
#include "console/NameMatch.h"

#include "console/FoldedMask.h"

#include <algorithm>

namespace padprobe {

TLiteralName::TLiteralName(std::u16string_view Name) : Folded(FoldedName(Name)) {}

bool TLiteralName::Matches(std::u16string_view Name) const {
  return FoldedName(Name) == Folded;
}

WideString CandidateMask(std::u16string_view Name) {
  WideString Mask(Name);
  std::replace(Mask.begin(), Mask.end(), u'*', u'?');
  return Mask;
}

} // namespace padprobe
