/*
 * Carries a run from the argument list to an exit status. RunPadprobe opens the output, reads the
 * options to learn where messages belong, and hands over to Run. That settles the version, help
 * and usage cases, has CheckTargets turn the remaining arguments into patterns, and walks these
 * between BeginRecords and EndRecords. An exception from Run ends in RunPadprobe as a status and,
 * if it carries one, a message. The status leaves the program only in the JSON form.
 */
#include "app/Driver.h"

#include "app/FileRecord.h"
#include "app/FolderWalk.h"
#include "console/Arguments.h"
#include "console/EntryKind.h"
#include "console/ErrorOutput.h"
#include "console/FileNames.h"
#include "console/StatusLine.h"
#include "console/VersionInfo.h"
#include "console/WideConsole.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace padprobe {
namespace {

constexpr std::array<std::string_view, 6> HelpWords = {"help", "-help", "--help", "?", "-?", "/?"};

// Exit statuses of the JSON form; the default form ends with 0 in every outcome.
constexpr int FilesReported = 0;
constexpr int NothingMatched = 1;
constexpr int ArgumentError = 2;

void PrintBanner(const WideString& ExecutablePath) {
  const TJclFileVersionInfo Info(ExecutablePath);
  PrintFormatLine(u"%s - %s", {Info.Value("ProductName"), Info.Value("FileDescription")});
  PrintFormatLine(u"%s", {Info.Value("LegalCopyright")});
  PrintFormatLine(u"Release %s, compiled %s",
                  {Info.Value("ProductVersion"), Info.Value("CompileDate")});
}

bool IsHelpWord(const WideString& Argument) {
  return Argument == u"-h" || std::ranges::any_of(HelpWords, [&](std::string_view Word) {
           return Argument == Widen(Word);
         });
}

// Where the run's messages go: standard output, or in the JSON form standard error, so that
// standard output holds records alone.
class TMessages {
public:
  explicit TMessages(bool ToStdErr) : Json(ToStdErr) {
    if (Json)
      StdErr = MakeStdErr();
  }

  void Line(std::u16string_view Text) {
    if (!Json) {
      PrintLine(Text);
    } else if (StdErr) {
      StdErr->WriteLine(Text);
    }
  }
  void Error(const std::exception& Failure) { Line(WideFormat(u"ERROR: %s", {Failure.what()})); }
  void Usage() {
    Line(u"Usage: Padprobe [--recursive] <filename|folder>");
    Line(u"       Wildcards are supported in the filename");
  }

private:
  bool Json;
  // Null in the default form; where MakeStdErr gives null in the JSON form, Line drops its text.
  std::unique_ptr<TWideStdOut> StdErr;
};

// The options before the targets, each at most once, in any order.
struct TOptions {
  bool Recursive = false;
  bool Json = false;
  std::size_t FirstTarget = 1;
};

// Stops at the first argument that is no option or repeats one: in "--json --json a.mp3"
// FirstTarget ends at 2, so the second "--json" counts as a target.
TOptions ReadOptions(const std::vector<WideString>& Arguments) {
  TOptions Options;
  for (; Options.FirstTarget < Arguments.size(); ++Options.FirstTarget) {
    const WideString& Argument = Arguments[Options.FirstTarget];
    bool* Flag = Argument == u"--recursive" ? &Options.Recursive
                 : Argument == u"--json"    ? &Options.Json
                                            : nullptr;
    if (Flag == nullptr || *Flag)
      break;
    *Flag = true;
  }
  return Options;
}

// The extension is ".mp3" in any letter case.
bool HasMp3Extension(const WideString& Name) {
  const WideString Ext = ExtractFileExt(Name);
  WideString Folded(Ext.size(), u'\0');
  // Folds A to Z alone, so the result does not depend on a locale.
  std::transform(Ext.begin(), Ext.end(), Folded.begin(), [](char16_t C) {
    return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + (u'a' - u'A')) : C;
  });
  return Folded == u".mp3";
}

// The targets of the arguments, checked all before any is walked; empty when the run ends with
// the ".mp3 files only" outcome.
std::vector<TWalkTarget> CheckTargets(const std::vector<WideString>& Arguments) {
  const std::vector<WideString> Names = ExpandFileNames(Arguments);
  const std::vector<TEntryKind> Kinds = EntryKinds(Names);
  const bool One = Names.size() == 1;
  std::vector<TWalkTarget> Targets;
  Targets.reserve(Names.size());
  for (std::size_t I = 0; I < Names.size(); ++I) {
    const WideString& Name = Names[I];
    // A folder whose own name holds a wildcard character is handled as a pattern, not as a folder
    // to search.
    const bool Folder = Kinds[I] == TEntryKind::Folder && !HoldsWildcard(ExtractFileName(Name));
    TWalkTarget Target;
    if (Kinds[I] == TEntryKind::Entry) {
      Target = {Name, true};
    } else {
      Target = {TargetPatternOf(Name, Folder), false};
    }
    // Alone, "A.MP3" is refused by this case-sensitive test; among several targets HasMp3Extension
    // takes it. A folder passes, since its pattern already ends in "*.mp3".
    if (One) {
      // One target keeps the exact check.
      if (ExtractFileExt(Target.Pattern) != u".mp3")
        return {};
    } else {
      // As the walk of their folder would take them.
      const WideString NamePart = ExtractFileName(Name);
      // Tests the name, not the pattern made of it. An exact entry that is really called "*" is
      // left out, since Exact rules out the wildcard reading.
      const bool Taken = Folder || HasMp3Extension(Name) ||
                         (!Target.Exact && (NamePart == u"*" || NamePart == u"*.*"));
      if (!Taken)
        continue;
    }
    Targets.push_back(std::move(Target));
  }
  return Targets;
}

int Run(const std::vector<WideString>& Arguments, TMessages& Messages, bool Json) {
  // Gives an empty string past the end, so the tests of argument 1 need no look at the size.
  const auto Argument = [&](std::size_t I) {
    return I < Arguments.size() ? Arguments[I] : WideString();
  };
  if (Argument(1) == u"--version") {
    PrintBanner(Argument(0));
    return FilesReported;
  }
  const TOptions Options = ReadOptions(Arguments);
  if (!Json) {
    PrintBanner(Argument(0));
    PrintLine(u"");
  }
  // A help word in first place has stopped ReadOptions there, so the form is the default one and
  // the banner is already out.
  if (IsHelpWord(Argument(1))) {
    PrintLine(u"Usage: Padprobe [--recursive] <filename|folder>");
    PrintLine(u"       Wildcards are supported in the filename");
    PrintLine(u"");
    PrintLine(u"Notes:");
    return FilesReported;
  }
  // The min keeps the unsigned subtraction from wrapping when the list is empty, where FirstTarget
  // is still 1: 0 - 1 would give a huge count.
  const std::size_t Count = Arguments.size() - std::min(Arguments.size(), Options.FirstTarget);
  // Where the shell expands wildcards, each argument is a target; else there is exactly one.
  if (TakesSeveralTargets ? Count == 0 : Count != 1) {
    Messages.Usage();
    return ArgumentError;
  }
  const std::vector<WideString> Given(
      Arguments.begin() + static_cast<std::ptrdiff_t>(Options.FirstTarget), Arguments.end());
  const std::vector<TWalkTarget> Targets = CheckTargets(Given);
  if (Targets.empty()) {
    Messages.Line(u"Padprobe.exe operates on .mp3 files only");
    Messages.Line(u"");
    Messages.Usage();
    return ArgumentError;
  }
  BeginRecords(Json ? TRecordForm::Json : TRecordForm::Lines, StatusLineWanted());
  const bool Found = ProcessFolders(Targets, Options.Recursive);
  EndRecords();
  if (!Found) {
    Messages.Usage();
    Messages.Line(u"");
    Messages.Line(u"No matching .mp3 files found");
    return NothingMatched;
  }
  return FilesReported;
}

} // namespace

WideString TargetPatternOf(const WideString& Expanded, bool IsFolder) {
  if (IsFolder)
    return IncludeTrailingPathDelimiter(Expanded) + u"*.mp3";
  if (ExtractFileName(Expanded) == u"*" || ExtractFileExt(Expanded) == u".*")
    return ChangeFileExt(Expanded, u".mp3");
  return Expanded;
}

WideString TargetPattern(const WideString& Argument) {
  const WideString Target = ExpandFileName(Argument);
  return TargetPatternOf(Target, NamesFolder(Target));
}

int RunPadprobe(const std::vector<WideString>& Arguments) {
  try {
    StdOut = std::make_unique<TWideStdOut>();
  } catch (...) {
    return 0;
  }
  // Needed before Run, as even the message of an argument error must already know its stream.
  const bool Json =
      ReadOptions(Arguments).Json && Arguments.size() > 1 && Arguments[1] != u"--version";
  int Status = FilesReported;
  {
    TMessages Messages(Json);
    try {
      Status = Run(Arguments, Messages, Json);
    } catch (const std::exception& Error) {
      // The progress line goes first, so that the error message does not land on it.
      EndRecords();
      Messages.Error(Error);
      // Records already out count as success: a failure after three files gives 0, one before the
      // first record gives 1.
      Status = RecordsPrinted() > 0 ? FilesReported : NothingMatched;
    } catch (...) {
      // Only exceptions that carry a message are printed.
      EndRecords();
      Status = RecordsPrinted() > 0 ? FilesReported : NothingMatched;
    }
  }
  StdOut.reset();
  return Json ? Status : 0;
}

} // namespace padprobe
