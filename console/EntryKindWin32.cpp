/*
 * Tests the names one after another on the calling thread; a plain file comes back Missing, like
 * an absent name.
 */
#include "console/EntryKind.h"
#include "console/FileNames.h"

namespace padprobe {

std::vector<TEntryKind> EntryKinds(const std::vector<WideString>& Names) {
  std::vector<TEntryKind> Kinds;
  Kinds.reserve(Names.size());
  for (const auto& Name : Names)
    Kinds.push_back(DirectoryExists(Name) ? TEntryKind::Folder : TEntryKind::Missing);
  return Kinds;
}

} // namespace padprobe
