#pragma once
// What one read request costs on the storage that holds an open file: little on a local disk or
// in the page cache, a round trip where a network or a server in user space stands between.

#include <cstdint>
#include <optional>

namespace padprobe {

enum class TRequestCost { Cheap, Dear };

// The cost on the file system of the open file Handle, whose device (from the file's own status,
// which the open takes anyway) is Device. The answer is kept for each device, so a run asks the
// system once a device; safe on many threads at once.
[[nodiscard]] TRequestCost RequestCostOf(std::intptr_t Handle, std::uint64_t Device);

// The answer kept for Device, where RequestCostOf has given one: a folder asks before it opens
// what it would ask with.
[[nodiscard]] std::optional<TRequestCost> KeptRequestCost(std::uint64_t Device);

// The platform's answer, asked of the system each time.
[[nodiscard]] TRequestCost AskRequestCost(std::intptr_t Handle);

// A seam for tests (POSIX): when set, gives the file system type (statfs's f_type) of the open
// descriptor in place of the system, and no answer is kept or used.
extern std::int64_t (*FileSystemTypeForTests)(int Fd);

} // namespace padprobe
