#pragma once
// One file's record in the run's form: path, verdict line and blank line, or one JSON line; and
// the progress a terminal shows beside redirected output.

#include "console/WideText.h"

#include <exception>
#include <functional>
#include <utility>

namespace padprobe {

// The reason of a "could not read file" that no call's error number gives: the open found a
// FIFO, a device, a socket or a folder.
inline constexpr int NotRegularFile = -1;

// A verdict line and, for "could not read file", why: the error number of the call that failed,
// or NotRegularFile; 0 where there is none to give.
struct TVerdict {
  TVerdict() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a step may give the line alone
  TVerdict(ByteString VerdictLine, int Reason = 0) : Line(std::move(VerdictLine)), Error(Reason) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  TVerdict(const char* VerdictLine) : Line(VerdictLine) {}

  ByteString Line;
  int Error = 0;
};

// The verdict of one file; the walk prints an exception from it as an error line.
using TVerdictStep = std::function<TVerdict(const WideString& Path)>;

// What the verdict step gave for one file: its verdict, or the exception it raised.
struct FileOutcome {
  TVerdict Verdict;
  std::exception_ptr Error;
};

[[nodiscard]] FileOutcome RunVerdictStep(const TVerdictStep& Step, const WideString& Path);

enum class TRecordForm { Lines, Json };

// Set by the driver before the walk: the form of the records, and whether progress is shown
// (only where standard error is a terminal and standard output is not). Counts start again.
void BeginRecords(TRecordForm Form, bool ShowProgress);
// As soon as a file's turn comes, before any wait for it: the path line (nothing in JSON).
void PrintRecordStart(const WideString& Path);
// Once its outcome is known: the verdict line, or "ERROR: " and the message of an exception that
// carries one, then the blank line; in JSON the one line. Any other exception passes on.
void PrintRecordEnd(const WideString& Path, const FileOutcome& Outcome);
// The files whose records ended since BeginRecords.
[[nodiscard]] std::uint64_t RecordsPrinted();
// Erases the progress line, if one is shown; the terminal is left as it was.
void EndRecords();

// The JSON line of one file, without its line end: only ASCII escapes and characters that are
// neither controls nor lone surrogates, so that it is written as UTF-8 exactly.
[[nodiscard]] WideString JsonRecord(const WideString& Path, const FileOutcome& Outcome);
// A JSON string with its quotes, as JavaScript's JSON.stringify writes it.
[[nodiscard]] WideString JsonString(std::u16string_view Text);

} // namespace padprobe
