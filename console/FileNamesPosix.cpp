/*
 * Makes names absolute by text alone, asking the system just for the current folder and for the
 * folder test. ExpandIn serves both public forms: it splits a name at its slashes into a stack of
 * steps and joins what is left. The caller holds the current folder's name, so a list of names
 * shares one request.
 */
#include "console/FileNames.h"
#include "console/NativeNames.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace padprobe {

const char16_t PathDelimiter = u'/';

bool IsPathDelimiter(char16_t C) {
  return C == u'/';
}

namespace {

// Throws std::system_error when the current folder has no name (it was removed, say): a
// relative name then names nothing, and must not be taken from "/".
WideString CurrentFolder() {
  std::vector<char> Buffer(4096);
  while (::getcwd(Buffer.data(), Buffer.size()) == nullptr) {
    // ERANGE means the buffer was too small: it doubles from 4096 bytes, and the last try has 2
    // MiB.
    if (errno != ERANGE || Buffer.size() > (1u << 20))
      throw std::system_error(errno, std::generic_category());
    Buffer.resize(Buffer.size() * 2);
  }
  return WideFromNative(Buffer.data());
}

// Current: the current folder's name, asked for at the first relative name.
WideString ExpandIn(const WideString& Name, WideString& Current) {
  const bool Absolute = !Name.empty() && Name.front() == u'/';
  if (!Absolute && Current.empty())
    Current = CurrentFolder();
  // An empty name counts as relative and gives the current folder with a slash at its end.
  const WideString Full = Absolute ? Name : Current + u"/" + Name;
  // In /srv/a the name "../b/./c/" leaves the steps srv, b and c, and gives "/srv/b/c/".
  std::vector<WideString> Steps;
  std::size_t Start = 0;
  while (Start <= Full.size()) {
    std::size_t End = Full.find(u'/', Start);
    if (End == WideString::npos)
      End = Full.size();
    WideString Step = Full.substr(Start, End - Start);
    if (Step == u"..") {
      // At the root there is nothing to drop, so "/../a" gives "/a".
      if (!Steps.empty())
        Steps.pop_back();
    } else if (!Step.empty() && Step != u".") {
      Steps.push_back(std::move(Step));
    }
    Start = End + 1;
  }
  WideString Result;
  for (const auto& Step : Steps)
    Result += u"/" + Step;
  // With no steps left the result is the root, "/"; otherwise a slash that ended the name is kept.
  if (Result.empty() || Full.back() == u'/')
    Result += u'/';
  return Result;
}

} // namespace

WideString ExpandFileName(const WideString& Name) {
  WideString Current;
  return ExpandIn(Name, Current);
}

std::vector<WideString> ExpandFileNames(const std::vector<WideString>& Names) {
  WideString Current;
  std::vector<WideString> Expanded;
  Expanded.reserve(Names.size());
  for (const auto& Name : Names)
    Expanded.push_back(ExpandIn(Name, Current));
  return Expanded;
}

bool DirectoryExists(const WideString& Name) {
  if (Name.empty() || HoldsZeroUnit(Name))
    return false;
  struct stat Info {};
  return ::stat(NativeFromWide(Name).c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

} // namespace padprobe
