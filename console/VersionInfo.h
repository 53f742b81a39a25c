#pragma once
// The executable's version data: the string values of its version resource, by key name.

#include "console/Bytes.h"
#include "console/WideText.h"

#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace padprobe {

struct VersionValue {
  std::string_view Key;
  std::string_view Value;
};

// Where executables carry no version resource, the program hands over the store compiled into
// it before anything reads it. Without one, the executable has no version information.
void SetVersionStore(std::span<const VersionValue> Store);

class TJclFileVersionInfo {
public:
  // Throws std::runtime_error "File contains no version information" when the file has none.
  explicit TJclFileVersionInfo(const WideString& FileName);
  // The value of the key, case ignored; empty for a key the resource lacks.
  [[nodiscard]] ByteString Value(std::string_view Key) const;

private:
  std::vector<std::pair<ByteString, ByteString>> Values;
};

} // namespace padprobe
