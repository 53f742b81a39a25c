/*
 * Looks up a version value by scanning the stored pairs in order; the first match wins.
 */
#include "console/VersionInfo.h"

#include <algorithm>

namespace padprobe {
namespace {

bool SameIgnoringCase(std::string_view A, std::string_view B) {
  // Folds ASCII letters only, whatever the locale: 'A' (65) becomes 'a' (97).
  const auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; };
  return std::equal(A.begin(), A.end(), B.begin(), B.end(),
                    [&](char X, char Y) { return Lower(X) == Lower(Y); });
}

} // namespace

ByteString TJclFileVersionInfo::Value(std::string_view Key) const {
  for (const auto& [Name, Text] : Values) {
    if (SameIgnoringCase(Name, Key))
      return Text;
  }
  return {};
}

} // namespace padprobe
