#pragma once
// The attribute bits of a folder entry, as the folder search gives them, and the search masks
// made of them.

#include <cstdint>

namespace padprobe {

constexpr std::int32_t FaReadOnly = 1;
constexpr std::int32_t FaHidden = 2;
constexpr std::int32_t FaSysFile = 4;
constexpr std::int32_t FaVolumeID = 8;
constexpr std::int32_t FaDirectory = 16;
constexpr std::int32_t FaArchive = 32;

// Files, hidden and system ones included, and no folders.
constexpr std::int32_t FileSearchMask = FaReadOnly | FaHidden | FaSysFile | FaArchive;
// Folders and files, neither hidden nor system.
constexpr std::int32_t FolderSearchMask = FaDirectory;

} // namespace padprobe
