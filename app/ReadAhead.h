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

// When the look-ahead starts: with the walk, or once a file that the output analyses in turn was
// not at hand (its open or a read would have waited for storage, or it lies where every request is
// a round trip). On one CPU, where nothing waits, the walk's thread would only take turns with the
// output on that CPU (warm, 2,000 files to a file: 1.20 times the bare reader at once, 1.13 late).
enum class TLookAheadStart { AtOnce, AtAWait };

// With more than one file in flight, runs the walk on a thread of its own, listing ahead of the
// file being printed as far as memory allows (not as far as the readers reach), and the verdict
// step on up to FilesInFlight reader threads, as many as the free descriptors, address space and
// thread limits let start, and beyond the CPUs only for files that wait for storage; prints each
// file's path, verdict and blank line on the calling thread in walk order, the path as soon as
// its turn comes. Stops early when the output's reader has gone. Gives what the walk gave; an
// exception that ends the walk passes on once the files listed before it are printed; one that
// printing raises ends the run at once. Every thread is joined before it returns. With one file
// in flight, or where no thread can start, it prints in turn; a resource limit changes no byte of
// the output. With Start AtAWait, the files before that one are printed in turn, and from the next
// on the walk goes on in the calling thread and the output on a thread of its own. Bounds: what the
// look-ahead may hold, in place of what memory allows.
bool PrintVerdictsAhead(const TFileWalk& Walk, const TVerdictStep& Step, std::size_t FilesInFlight,
                        TLookAheadStart Start = TLookAheadStart::AtOnce,
                        std::optional<TLookAheadBounds> Bounds = std::nullopt);

} // namespace padprobe
