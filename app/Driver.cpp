/*
 * Turns the command line into search patterns and passes them to the folder walk, printing usage
 * text when the arguments do not fit. RunPadprobe creates the shared output before Run and
 * releases it last, so printing belongs between those two points. Run tests for a help word, then
 * counts the targets, then puts each through TargetPattern before one walk covers them all.
 */
#include "app/Driver.h"

#include "app/FolderWalk.h"
#include "console/Arguments.h"
#include "console/FileNames.h"
#include "console/VersionInfo.h"
#include "console/WideConsole.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace padprobe {
namespace {

constexpr std::array<std::string_view, 6> HelpWords = {"help", "-help", "--help", "?", "-?", "/?"};

void PrintBanner(const WideString& ExecutablePath) {
  const TJclFileVersionInfo Info(ExecutablePath);
  PrintFormatLine(u"%s - %s", {Info.Value("ProductName"), Info.Value("FileDescription")});
  PrintFormatLine(u"%s", {Info.Value("LegalCopyright")});
  PrintFormatLine(u"Release %s, compiled %s",
                  {Info.Value("ProductVersion"), Info.Value("CompileDate")});
}

void PrintUsage() {
  PrintLine(u"Usage: Padprobe [--recursive] <filename|folder>");
  PrintLine(u"       Wildcards are supported in the filename");
}

void PrintNotes() {
  PrintLine(u"Notes:");
}

bool IsHelpWord(const WideString& Argument) {
  return std::ranges::any_of(HelpWords,
                             [&](std::string_view Word) { return Argument == Widen(Word); });
}

void Run(const std::vector<WideString>& Arguments) {
  const auto Argument = [&](std::size_t I) {
    // A missing argument reads as empty, so the tests below need no count check.
    return I < Arguments.size() ? Arguments[I] : WideString();
  };
  const std::size_t Count = Arguments.empty() ? 0 : Arguments.size() - 1;

  PrintBanner(Argument(0));
  PrintLine(u"");
  const bool Recursive = Argument(1) == u"--recursive";
  const std::size_t First = Recursive ? 2 : 1;
  // Tested before the count, so a help word with further arguments after it still prints the
  // usage; after --recursive it is taken as a target.
  if (IsHelpWord(Argument(1))) {
    PrintUsage();
    PrintLine(u"");
    PrintNotes();
    return;
  }
  // Where the shell expands wildcards, each argument is a target; else there is exactly one.
  if (TakesSeveralTargets ? Count < First : Count != First) {
    PrintUsage();
    return;
  }
  // Every target is checked before any is walked, so a wrong one further on walks nothing.
  std::vector<WideString> Targets;
  Targets.reserve(Count + 1 - First);
  for (std::size_t I = First; I <= Count; ++I) {
    Targets.push_back(TargetPattern(Arguments[I]));
    if (ExtractFileExt(Targets.back()) != u".mp3") {
      PrintLine(u"Padprobe.exe operates on .mp3 files only");
      PrintLine(u"");
      PrintUsage();
      return;
    }
  }
  // False means that no file matched; a file that could not be read still counts as a match.
  if (!ProcessFolders(Targets, Recursive)) {
    PrintUsage();
    PrintLine(u"");
    PrintLine(u"No matching .mp3 files found");
  }
}

} // namespace

WideString TargetPattern(const WideString& Argument) {
  WideString Target = ExpandFileName(Argument);
  if (NamesFolder(Target))
    return IncludeTrailingPathDelimiter(Target) + u"*.mp3";
  // Folders are handled above, so "*" and "*.*" both become "*.mp3" here, and "song.*" becomes
  // "song.mp3".
  if (ExtractFileName(Target) == u"*" || ExtractFileExt(Target) == u".*")
    return ChangeFileExt(Target, u".mp3");
  return Target;
}

void RunPadprobe(const std::vector<WideString>& Arguments) {
  try {
    StdOut = std::make_unique<TWideStdOut>();
  } catch (...) {
    return;
  }
  try {
    Run(Arguments);
  } catch (const std::exception& Error) {
    PrintError(Error);
  } catch (...) {
    // Only exceptions that carry a message are printed.
  }
  // Reached after a handled exception too, so the output outlives the error message.
  StdOut.reset();
}

} // namespace padprobe
