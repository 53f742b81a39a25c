#pragma once
// A folder opened once to be listed: what the walk checks of it (its identity, its file system)
// and what it lists are of the same folder, whatever is renamed or swapped in meanwhile.

#include "console/FolderIdentity.h"
#include "console/RequestCost.h"
#include "console/WideText.h"

#include <memory>
#include <optional>

#ifndef _WIN32
struct dirent;
#endif

namespace padprobe {

struct OpenFolderState;
struct OpenFolderStateDeleter {
  void operator()(OpenFolderState* State) const noexcept;
};

class TOpenFolder {
public:
  // Opens the folder Folder (empty: the current folder): 0, else an error code. On POSIX not
  // through one of /proc's magic links, and a want of descriptors waits for one of the tool's own
  // files to close.
  [[nodiscard]] int Open(const WideString& Folder);
  void Close() noexcept { State.reset(); }

  // The name it was opened by.
  [[nodiscard]] const WideString& Name() const { return Path; }
  // Empty where the platform cannot tell, or the folder is not open.
  [[nodiscard]] std::optional<FolderId> Identity() const;
  // True when it lies on a kernel pseudo file system; never on Windows.
  [[nodiscard]] bool OnPseudoFileSystem() const;
  // What a request to its file system costs, the folder lying on the device (volume) Device of
  // its identity; cheap where it is not open or the system cannot tell.
  [[nodiscard]] TRequestCost RequestCost(std::uint64_t Device) const;

#ifndef _WIN32
  // The folder's descriptor, for what is asked of its entries; -1 when it is not open.
  [[nodiscard]] int Descriptor() const noexcept;
  // Its entries from the first again.
  void Rewind() noexcept;
  // The next entry, valid until the next call; nullptr at the end, or with errno set on an error.
  [[nodiscard]] const ::dirent* NextEntry() noexcept;
#endif

private:
  WideString Path;
  std::unique_ptr<OpenFolderState, OpenFolderStateDeleter> State;
};

} // namespace padprobe
