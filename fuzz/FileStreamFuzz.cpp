// The read cache of a file against the file's own bytes: a list of reads, then the file. Every
// read through the cache must give exactly what the bytes give there. The second byte chooses
// the source: the file on disk, a source in memory that gives short pieces, or one that goes on
// without end, read up to the bound; whether a source in memory is at hand (its loads then ask
// only what suffices); and whether the first read is at the start, where a load at hand asks
// what the start of the last input reached.

#include "console/FileStream.h"
#include "console/NativeNames.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::uint32_t Read24(const std::uint8_t* P) {
  return P[0] | std::uint32_t{P[1]} << 8 | std::uint32_t{P[2]} << 16;
}

// Past the content a source without end gives a pattern of a period that is no power of two.
constexpr std::size_t Period = 4093;
const std::vector<std::uint8_t>& Pattern() {
  static const std::vector<std::uint8_t> Bytes = [] {
    std::vector<std::uint8_t> Out(2 * Period);
    for (std::size_t I = 0; I < Out.size(); ++I)
      Out[I] = static_cast<std::uint8_t>(I % Period * 13 + I % Period / 509);
    return Out;
  }();
  return Bytes;
}

// Fills Buffer with the bytes of a source without end from At on.
void FillEndless(std::int64_t At, std::span<std::uint8_t> Buffer) {
  for (std::size_t Done = 0; Done < Buffer.size();) {
    const std::size_t Phase =
        static_cast<std::size_t>(At + static_cast<std::int64_t>(Done)) % Period;
    const std::size_t Part = std::min(Buffer.size() - Done, Period);
    std::memcpy(Buffer.data() + Done, Pattern().data() + Phase, Part);
    Done += Part;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 2)
    return 0;
  constexpr std::size_t PlanSize = 6;
  const std::size_t Reads = std::min<std::size_t>(Data[0] % 32, (Size - 2) / PlanSize);
  const std::uint8_t Mode = Data[1];
  const bool InMemory = (Mode & 1) != 0;
  const std::size_t Piece = (Mode >> 1 & 7) * 700;
  const bool Endless = InMemory && (Mode & 16) != 0;
  const bool AtHand = (Mode & 32) != 0;
  const bool FirstAtStart = (Mode & 64) != 0;
  const std::uint8_t* Plan = Data + 2;
  // The top bits stretch the file past the cache's windows with bytes that tell their place.
  static const std::vector<std::uint8_t> Filler = [] {
    std::vector<std::uint8_t> Pattern(7 * 30000);
    for (std::size_t I = 0; I < Pattern.size(); ++I)
      Pattern[I] = static_cast<std::uint8_t>(I * 7 + I / 251);
    return Pattern;
  }();
  std::vector<std::uint8_t> Content(Plan + Reads * PlanSize, Data + Size);
  const auto Extra = static_cast<std::ptrdiff_t>(Data[0] >> 5) * 30000;
  Content.insert(Content.end(), Filler.begin(), Filler.begin() + Extra);
  const std::uint8_t* Bytes = Content.data();
  const auto Length = static_cast<std::int64_t>(Content.size());
  const std::int64_t Bound = std::max(Length, padprobe::TReadOnlyFile::ReadBound);

  padprobe::TReadOnlyFile Reader;
  if (InMemory) {
    Reader.OpenSource(
        Length,
        [&](std::int64_t Offset, std::span<std::uint8_t> Buffer) {
          if (Offset + static_cast<std::int64_t>(Buffer.size()) > Bound)
            __builtin_trap();
          // Past the size seen at the open, the count of one read stands: only a source that ends
          // gives short pieces here.
          std::size_t Count =
              Piece > 0 && !Endless ? std::min(Buffer.size(), Piece) : Buffer.size();
          const std::size_t Held = Offset >= Length
                                       ? 0
                                       : static_cast<std::size_t>(std::min<std::int64_t>(
                                             static_cast<std::int64_t>(Count), Length - Offset));
          if (Held > 0)
            std::memcpy(Buffer.data(), Bytes + Offset, Held);
          if (!Endless)
            return Held;
          FillEndless(Offset + static_cast<std::int64_t>(Held), Buffer.subspan(Held, Count - Held));
          return Count;
        },
        padprobe::TRequestCost::Cheap, AtHand);
  } else {
    static const std::string Path =
        std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/padprobe-stream-" +
        std::to_string(::getpid()) + ".bin";
    std::FILE* File = std::fopen(Path.c_str(), "wb");
    if (File == nullptr)
      return 0;
    std::fwrite(Bytes, 1, Content.size(), File);
    std::fclose(File);
    if (!Reader.Open(padprobe::WideFromNative(Path)))
      __builtin_trap();
  }

  std::vector<std::uint8_t> Got;
  std::vector<std::uint8_t> Expected;
  std::int64_t Next = 0;
  for (std::size_t I = 0; I < Reads; ++I) {
    const std::uint8_t* Step = Plan + PlanSize * I;
    // Offsets a little past the end and lengths past one window are the interesting ones; the
    // top bit of a length goes on where the last read ended (a run), and of an offset, near the
    // bound.
    const std::uint32_t Where = Read24(Step);
    const std::uint32_t Ask = Read24(Step + 3);
    std::int64_t Offset = Where % (Length + 40000);
    if ((Ask & 0x800000) != 0) {
      Offset = Next;
    } else if ((Where & 0x800000) != 0 && Endless) {
      Offset = Bound - 50000 + Where % 60000;
    }
    if (I == 0 && FirstAtStart)
      Offset = 0;
    const std::size_t Wanted = Ask % 40000;
    Got.assign(Wanted, 0xEE);
    const std::size_t Count = Reader.ReadAt(Offset, Got);
    const std::int64_t End = Endless ? Bound : Length;
    const std::size_t Want = Offset >= End ? 0
                                           : static_cast<std::size_t>(std::min<std::int64_t>(
                                                 static_cast<std::int64_t>(Wanted), End - Offset));
    if (Count != Want)
      __builtin_trap();
    Expected.resize(Want);
    const std::size_t Held =
        Offset >= Length ? 0 : std::min(Want, static_cast<std::size_t>(Length - Offset));
    if (Held > 0)
      std::memcpy(Expected.data(), Bytes + Offset, Held);
    FillEndless(Offset + static_cast<std::int64_t>(Held), std::span(Expected).subspan(Held));
    if (Want > 0 && std::memcmp(Got.data(), Expected.data(), Want) != 0)
      __builtin_trap();
    Next = Offset + static_cast<std::int64_t>(Count);
  }
  return 0;
}
