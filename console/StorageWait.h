#pragma once
// How long a file or a name may take before the tool takes it to wait for storage: a warm file's
// analysis takes 10 to 40 us, a name's check a microsecond or two, a round trip to a share or a
// disk's seek a millisecond or more.

#include <chrono>

namespace padprobe {

inline constexpr auto StorageWait = std::chrono::microseconds(150);

} // namespace padprobe
