#include "console/VersionInfo.h"

#include <stdexcept>

namespace padprobe {
namespace {

std::span<const VersionValue> EmbeddedStore;

} // namespace

void SetVersionStore(std::span<const VersionValue> Store) {
  EmbeddedStore = Store;
}

// The store stands for the resource of the running executable, whatever name is given.
TJclFileVersionInfo::TJclFileVersionInfo(const WideString& /*FileName*/) {
  if (EmbeddedStore.empty())
    throw std::runtime_error("File contains no version information");
  for (const auto& Entry : EmbeddedStore)
    Values.emplace_back(Entry.Key, Entry.Value);
}

} // namespace padprobe
