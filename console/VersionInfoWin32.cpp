#include "console/FileNames.h"
#include "console/VersionInfo.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <windows.h>

namespace padprobe {
namespace {

constexpr std::array<std::string_view, 5> Keys = {
    "ProductName", "FileDescription", "LegalCopyright", "ProductVersion", "CompileDate"};

std::wstring AsciiToWin32(std::string_view Text) {
  return std::wstring(Text.begin(), Text.end());
}

// The string table named by the first translation, e.g. "\StringFileInfo\040904B0\".
std::wstring FirstStringTable(const void* Block) {
  void* Translations = nullptr;
  UINT Size = 0;
  if (!::VerQueryValueW(Block, L"\\VarFileInfo\\Translation", &Translations, &Size) ||
      Size < 2 * sizeof(WORD))
    return {};
  // Language, then code page: four hex digits each.
  const auto* Pair = static_cast<const WORD*>(Translations);
  const std::uint32_t Id = std::uint32_t{Pair[0]} << 16 | Pair[1];
  std::wstring Name = L"\\StringFileInfo\\";
  for (int Shift = 28; Shift >= 0; Shift -= 4)
    Name += L"0123456789abcdef"[(Id >> Shift) & 0xFu];
  return Name + L"\\";
}

// The value as stored, without the terminator that resource compilers may count in its length.
WideString StringValue(const void* Block, const std::wstring& Path) {
  void* Text = nullptr;
  UINT Length = 0;
  if (!::VerQueryValueW(Block, Path.c_str(), &Text, &Length) || Text == nullptr)
    return {};
  WideString Value(static_cast<const char16_t*>(Text), Length);
  const std::size_t End = Value.find(u'\0');
  if (End != WideString::npos)
    Value.resize(End);
  return Value;
}

} // namespace

// Executables here carry a real version resource.
void SetVersionStore(std::span<const VersionValue> /*Store*/) {}

TJclFileVersionInfo::TJclFileVersionInfo(const WideString& FileName) {
  const auto* Name = reinterpret_cast<const wchar_t*>(FileName.c_str());
  DWORD Ignored = 0;
  const DWORD Size = HoldsZeroUnit(FileName) ? 0 : ::GetFileVersionInfoSizeW(Name, &Ignored);
  std::string Block(Size, '\0');
  if (Size == 0 || !::GetFileVersionInfoW(Name, 0, Size, Block.data()))
    throw std::runtime_error("File contains no version information");
  const std::wstring Table = FirstStringTable(Block.data());
  if (Table.empty())
    return;
  for (const auto Key : Keys) {
    const WideString Value = StringValue(Block.data(), Table + AsciiToWin32(Key));
    if (!Value.empty())
      Values.emplace_back(Key, NarrowEachUnit(Value));
  }
}

} // namespace padprobe
