// The read cache of a file against the file's own bytes: a list of reads, then the file. Every
// read through the cache must give exactly what the bytes give there.

#include "console/FileStream.h"
#include "console/NativeNames.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::uint32_t Read24(const std::uint8_t* P) {
  return P[0] | std::uint32_t{P[1]} << 8 | std::uint32_t{P[2]} << 16;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1)
    return 0;
  const std::size_t Reads = std::min<std::size_t>(Data[0] % 32, (Size - 1) / 6);
  const std::uint8_t* Plan = Data + 1;
  // The top bits stretch the file past the cache's windows with bytes that tell their place.
  static const std::vector<std::uint8_t> Filler = [] {
    std::vector<std::uint8_t> Pattern(7 * 9000);
    for (std::size_t I = 0; I < Pattern.size(); ++I)
      Pattern[I] = static_cast<std::uint8_t>(I * 7 + I / 251);
    return Pattern;
  }();
  std::vector<std::uint8_t> Content(Plan + Reads * 6, Data + Size);
  const auto Extra = static_cast<std::ptrdiff_t>(Data[0] >> 5) * 9000;
  Content.insert(Content.end(), Filler.begin(), Filler.begin() + Extra);
  const std::uint8_t* Bytes = Content.data();
  const std::size_t Length = Content.size();

  static const std::string Path =
      std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/padprobe-stream-" +
      std::to_string(::getpid()) + ".bin";
  std::FILE* File = std::fopen(Path.c_str(), "wb");
  if (File == nullptr)
    return 0;
  std::fwrite(Bytes, 1, Length, File);
  std::fclose(File);

  padprobe::TReadOnlyFile Reader;
  if (!Reader.Open(padprobe::WideFromNative(Path)))
    __builtin_trap();
  std::vector<std::uint8_t> Got;
  for (std::size_t I = 0; I < Reads; ++I) {
    // Offsets a little past the end and lengths past one window are the interesting ones.
    const std::int64_t Offset = Read24(Plan + 6 * I) % (Length + 20000);
    const std::size_t Wanted = Read24(Plan + 6 * I + 3) % 40000;
    Got.assign(Wanted, 0xEE);
    const std::size_t Count = Reader.ReadAt(Offset, Got);
    const std::size_t Want = Offset >= static_cast<std::int64_t>(Length)
                                 ? 0
                                 : std::min(Wanted, Length - static_cast<std::size_t>(Offset));
    if (Count != Want || (Want > 0 && std::memcmp(Got.data(), Bytes + Offset, Want) != 0))
      __builtin_trap();
  }
  return 0;
}
