#pragma once
// A writer of lines to standard error, in the form TWideStdOut writes standard output in: for
// the messages of a run whose standard output holds only records a program reads.

#include "console/WideConsole.h"

#include <memory>

namespace padprobe {

// Empty when standard error is no valid handle. Its end closes standard error.
[[nodiscard]] std::unique_ptr<TWideStdOut> MakeStdErr();

} // namespace padprobe
