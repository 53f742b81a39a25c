#pragma once
// Win32 file calls take names longer than MAX_PATH (260 units) only in the extended-length form,
// "\\?\C:\..." or "\\?\UNC\server\share\...". The system passes that form on without its usual
// rewriting: "/" is no delimiter there, and "." and ".." are names like any other. So only a
// full path as GetFullPathNameW gives it, or the walk builds from it, is converted.

#include "console/WideText.h"

#include <string_view>

namespace padprobe {

// The extended-length form of a full path on a drive ("C:\...") or a share ("\\server\share..."),
// whatever its length, so that a name is read the same way at every depth. Anything else comes
// back unchanged for the system's own rules: relative and drive-relative names, names that are
// already in the "\\?\" or "\\.\" form, and names with "/", "." or ".." steps or empty steps,
// whose meaning the extended form would change.
[[nodiscard]] WideString ExtendedLengthPath(std::u16string_view FullPath);

} // namespace padprobe
