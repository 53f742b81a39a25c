#pragma once
// What tells one folder from another however it is reached, for the walk's guard against links
// that lead back into a folder being walked.

#include <cstdint>

namespace padprobe {

struct FolderId {
  std::uint64_t Device = 0;
  std::uint64_t Node = 0;
  bool operator==(const FolderId&) const = default;
};

} // namespace padprobe
