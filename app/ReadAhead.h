#pragma once
// Many files in flight: while one file's lines are printed, the files after it in walk order
// are already being listed, opened, read and analysed, so that slow storage is waited on for
// many files at once and not for each in turn.

#include "app/FileRecord.h"
#include "app/InTurn.h"
#include "app/LookAheadSize.h"
#include "console/WideText.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>

namespace padprobe {

// With more than one file in flight, runs the walk on a thread of its own, listing ahead of the
// file being printed as far as memory allows (not as far as the readers reach), and the verdict
// step on up to FilesInFlight reader threads, as many as the free descriptors, address space and
// thread limits let start, and beyond the CPUs only for files that wait for storage; prints each
// file's path, verdict and blank line on the calling thread in walk order, the path as soon as
// its turn comes. Stops early when the output's reader has gone. Gives what the walk gave; an
// exception that ends the walk passes on once the files listed before it are printed; one that
// printing raises ends the run at once. Every thread is joined before it returns. With one file
// in flight, or where no thread can start, it prints in turn; a resource limit changes no byte of
// the output. Bounds: what the look-ahead may hold, in place of what memory allows.
bool PrintVerdictsAhead(const TFileWalk& Walk, const TVerdictStep& Step, std::size_t FilesInFlight,
                        std::optional<TLookAheadBounds> Bounds = std::nullopt);

} // namespace padprobe
