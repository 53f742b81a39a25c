#include "app/FileRecord.h"

#include "console/FileNames.h"
#include "console/StatusLine.h"
#include "console/WideConsole.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <utility>

namespace padprobe {
namespace {

using TClock = std::chrono::steady_clock;

// The clock is read once this many records, so that a warm run of many files a millisecond
// pays for it on few of them.
constexpr std::uint64_t RecordsPerClockLook = 16;
// Progress is shown only after the first half second, and at most ten times a second.
constexpr auto ProgressDelay = std::chrono::milliseconds(500);
constexpr auto ProgressPeriod = std::chrono::milliseconds(100);

TRecordForm Form = TRecordForm::Lines;
bool ProgressWanted = false;
std::uint64_t Printed = 0;
TClock::time_point Began;
TClock::time_point NextProgress;

void ShowProgress(const WideString& Path, TClock::time_point Now) {
  const auto Elapsed = std::chrono::duration<double>(Now - Began).count();
  const auto PerSecond = static_cast<std::uint64_t>(static_cast<double>(Printed) / Elapsed);
  const std::string Counts =
      std::to_string(Printed) + " files, " + std::to_string(PerSecond) + " files/s: ";
  ShowStatusLine(WideString(Counts.begin(), Counts.end()) + ExtractFilePath(Path));
}

void CountRecord(const WideString& Path) {
  ++Printed;
  if (!ProgressWanted || Printed % RecordsPerClockLook != 0)
    return;
  const TClock::time_point Now = TClock::now();
  if (Now < NextProgress)
    return;
  ShowProgress(Path, Now);
  NextProgress = Now + ProgressPeriod;
}

// The verdict line of the default form, or an exception's message as an error line: null when
// the exception carries none, which then passes on.
WideString OutcomeLine(const FileOutcome& Outcome) {
  if (!Outcome.Error)
    return Widen(Outcome.Verdict.Line);
  try {
    std::rethrow_exception(Outcome.Error);
  } catch (const std::exception& Error) {
    return WideFormat(u"ERROR: %s", {Error.what()});
  }
}

// The verdict line widened into room kept from file to file: it is printed at once and
// forgotten, and nearly every verdict is ASCII, which widens unit for unit.
std::u16string_view WidenedVerdict(const ByteString& Line) {
  thread_local WideString Kept;
  // Unit for unit by hand: assign from a range of bytes builds a string of its own first.
  Kept.resize(Line.size());
  unsigned Bits = 0;
  for (std::size_t I = 0; I < Line.size(); ++I) {
    const auto Byte = static_cast<unsigned char>(Line[I]);
    Kept[I] = Byte;
    Bits |= Byte;
  }
  if (Bits >= 0x80)
    Kept = Widen(Line);
  return Kept;
}

void AppendHex4(WideString& Out, char32_t Unit) {
  constexpr std::u16string_view Digits = u"0123456789abcdef";
  Out += u"\\u";
  for (int Shift = 12; Shift >= 0; Shift -= 4)
    Out += Digits[(Unit >> static_cast<unsigned>(Shift)) & 0xF];
}

} // namespace

FileOutcome RunVerdictStep(const TVerdictStep& Step, const WideString& Path) {
  FileOutcome Outcome;
  try {
    Outcome.Verdict = Step(Path);
  } catch (...) {
    Outcome.Error = std::current_exception();
  }
  return Outcome;
}

void BeginRecords(TRecordForm RecordForm, bool ShowProgress) {
  Form = RecordForm;
  ProgressWanted = ShowProgress;
  Printed = 0;
  Began = TClock::now();
  NextProgress = Began + ProgressDelay;
}

void PrintRecordStart(const WideString& Path) {
  if (Form == TRecordForm::Lines)
    PrintLine(Path);
}

void PrintRecordEnd(const WideString& Path, const FileOutcome& Outcome) {
  if (Form == TRecordForm::Json) {
    PrintLine(JsonRecord(Path, Outcome));
  } else {
    if (Outcome.Error) {
      PrintLine(OutcomeLine(Outcome));
    } else {
      PrintLine(WidenedVerdict(Outcome.Verdict.Line));
    }
    PrintLine(u"");
  }
  CountRecord(Path);
}

std::uint64_t RecordsPrinted() {
  return Printed;
}

void EndRecords() {
  EraseStatusLine();
  ProgressWanted = false;
}

WideString JsonString(std::u16string_view Text) {
  WideString Out;
  Out.reserve(Text.size() + 2);
  Out += u'"';
  for (std::size_t I = 0; I < Text.size();) {
    const std::size_t At = I;
    const char32_t Code = NextCodePoint(Text, I);
    // The short escapes JSON.stringify writes; any other control, and a lone surrogate (a name's
    // stray byte among them), as \u escapes: written as itself it would leave as a raw byte or as
    // U+FFFD.
    static constexpr std::array<std::pair<char32_t, std::u16string_view>, 7> ShortEscapes = {{
        {u'"', u"\\\""},
        {u'\\', u"\\\\"},
        {u'\b', u"\\b"},
        {u'\t', u"\\t"},
        {u'\n', u"\\n"},
        {u'\f', u"\\f"},
        {u'\r', u"\\r"},
    }};
    const auto* const Short =
        std::find_if(ShortEscapes.begin(), ShortEscapes.end(),
                     [&](const auto& Escape) { return Escape.first == Code; });
    if (Short != ShortEscapes.end()) {
      Out += Short->second;
    } else if (Code < 0x20 || IsSurrogate(Code)) {
      AppendHex4(Out, Code);
    } else {
      Out.append(Text.substr(At, I - At));
    }
  }
  Out += u'"';
  return Out;
}

WideString JsonRecord(const WideString& Path, const FileOutcome& Outcome) {
  const WideString Verdict = OutcomeLine(Outcome);
  WideString Out =
      u"{\"path\":" + JsonString(Path) + u",\"verdict\":" + JsonString(Verdict) + u",\"version\":";
  constexpr std::u16string_view Lame = u"LAME ";
  if (!Outcome.Error && Verdict.starts_with(Lame) && Verdict != u"LAME version not known") {
    Out += JsonString(std::u16string_view(Verdict).substr(Lame.size()));
  } else {
    Out += u"null";
  }
  if (!Outcome.Error && Outcome.Verdict.Line == "could not read file") {
    const int Reason = Outcome.Verdict.Error;
    const std::string Text = Reason == NotRegularFile ? "not a regular file"
                             : Reason != 0            ? std::generic_category().message(Reason)
                                                      : std::generic_category().message(EIO);
    Out += u",\"reason\":" + JsonString(Widen(Text));
  }
  Out += u'}';
  return Out;
}

} // namespace padprobe
