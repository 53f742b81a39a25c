#include "audio/MPEGaudio.h"

#include "audio/FrameSearch.h"
#include "audio/SignatureScan.h"
#include "console/FileStream.h"

#include <cmath>
#include <string_view>

namespace padprobe {
namespace {

constexpr std::size_t BlockSize = 3458;
// The file's reads take this block with the bytes in front of it where a tag ends.
static_assert(BlockSize == TReadOnlyFile::BlockBehindTag);
// The signature scan reaches back this many first-frame lengths from where it starts.
constexpr std::uint16_t SignatureReachFrames = 5;

FrameInfo ResetFrame() {
  FrameInfo Frame;
  // The codes that mean unknown.
  Frame.MPEGVersion = 1;
  Frame.SampleRateIndex = 3;
  Frame.ChannelMode = ChannelModeCode::Unknown;
  Frame.ModeExtension = 4;
  Frame.Emphasis = 2;
  return Frame;
}

// Reads a block from the stream's position; what the file does not fill is zero, never an
// earlier block's bytes.
std::size_t ReadBlock(TTntFileStream& Stream, std::array<std::uint8_t, BlockSize>& Buffer) {
  const std::size_t Count = Stream.Read(Buffer);
  std::fill(Buffer.begin() + static_cast<std::ptrdiff_t>(Count), Buffer.end(), std::uint8_t{0});
  return Count;
}

// The first rule that holds names the encoder.
Encoder CodeFromVBRHeader(std::string_view Signature, const VBRData& Header) {
  const std::string_view HeaderID = AsChars(Header.HeaderID);
  // A LAME signature in the frames wins over whatever the header says.
  if (Signature.starts_with("LAME"))
    return Encoder::LAME;
  // The VBRI header is FhG's.
  if (HeaderID == "VBRI")
    return Encoder::FhG;
  // LAME's name and version in the Xing header's encoder field.
  if (Header.EncoderText.starts_with("LAME"))
    return Encoder::LAME;
  // GoGo's names in that field.
  if (Header.EncoderText.starts_with("GOGO") || Header.EncoderText.starts_with("MPGE"))
    return Encoder::GoGo;
  // A Xing header that names no other encoder is Xing's own.
  if (HeaderID == "Xing")
    return Encoder::Xing;
  return Encoder::Unknown;
}

// Without a VBR header, the signature and then the marks of the first frame's header tell.
Encoder CodeFromFrameHeader(std::string_view Signature, const FrameInfo& F) {
  // GoGo's and LAME's own names in the frames.
  if (Signature.starts_with("GOGO"))
    return Encoder::GoGo;
  if (Signature.starts_with("LAME"))
    return Encoder::LAME;
  // Shine: dual channel with a CRC.
  if (F.ChannelMode == ChannelModeCode::DualChannel && F.CRCPresent)
    return Encoder::Shine;
  // QDesign: Layer II.
  if (F.Layer == LayerCode::LayerII)
    return Encoder::QDesign;
  // Xing: an original frame with six zero bytes after its header, or a copyrighted original
  // one without a CRC.
  if (F.ZeroAfterHeader && F.IsOriginal)
    return Encoder::Xing;
  if (F.IsCopyrighted && F.IsOriginal && !F.CRCPresent)
    return Encoder::Xing;
  // Blade: plain stereo at 160 kbit/s or less.
  if (HeaderBitRate(F) <= 160 && F.ChannelMode == ChannelModeCode::Stereo)
    return Encoder::Blade;
  // LAME: an original frame with a CRC.
  if (F.IsOriginal && F.CRCPresent)
    return Encoder::LAME;
  return Encoder::FhG;
}

} // namespace

// Every member is made as Reset leaves it: an analyser is made for each file, and a reset of the
// tag readers here would be undone by the one every load begins with.
TMPEGaudio::TMPEGaudio() : FirstFrame(ResetFrame()) {}

void TMPEGaudio::Reset() {
  FileSize = 0;
  SignatureText.clear();
  VBRHeader = VBRData{};
  FirstFrame = ResetFrame();
  AudioStart = 0;
  AudioEnd = 0;
  ID3v1Reader.Reset();
  ID3v2Reader.Reset();
  APEReader.Reset();
}

bool TMPEGaudio::LoadFromFile(const WideString& FileName) {
  TReadOnlyFile File;
  // LoadFromStream starts with a reset of its own.
  OpenFailure = 0;
  if (!File.Open(FileName)) {
    Reset();
    OpenFailure = File.OpenError();
    return false;
  }
  // The tag readers read through the analyser's own handle: one open per file.
  TTntFileStream Stream(File);
  return LoadFromStream(Stream);
}

bool TMPEGaudio::LoadFromStream(TTntFileStream& Stream) {
  Reset();
  bool Result = true;
  try {
    if (ID3v2Reader.LoadFromStream(Stream) && ID3v1Reader.LoadFromStream(Stream))
      Analyse(Stream);
  } catch (...) {
    Result = false;
  }
  if (!FirstFrame.Confirmed)
    Reset();
  return Result;
}

void TMPEGaudio::Analyse(TTntFileStream& Stream) {
  FileSize = Stream.Size();
  std::array<std::uint8_t, BlockSize> Buffer{};
  const auto Scan = [&] {
    return ScanSignature(Buffer,
                         static_cast<std::uint16_t>(SignatureReachFrames * FirstFrame.Length));
  };

  // Each block is read from where the last read ended, so the offset grows by the whole read.
  std::int64_t BlockOffset = ID3v2Reader.Size;
  Stream.Seek(BlockOffset, TSeekOrigin::Beginning);
  std::size_t Count = ReadBlock(Stream, Buffer);
  FindFirstFrame(Buffer, VBRHeader, FirstFrame);
  SignatureText = Scan();
  while (!FirstFrame.Confirmed && Count == BlockSize) {
    BlockOffset += static_cast<std::int64_t>(Count);
    Count = ReadBlock(Stream, Buffer);
    FindFirstFrame(Buffer, VBRHeader, FirstFrame);
  }
  if (!FirstFrame.Confirmed)
    return;

  AudioStart = BlockOffset + FirstFrame.FramePos;
  FirstFrame.FramePos = AudioStart;
  AudioEnd = FileSize - ID3v1Reader.Size();
  if (!SignatureText.empty())
    return;

  // The tail block ends in front of the ID3v1 tag (not a Lyrics3 tag) and the APE tag.
  std::int64_t TailPos = FileSize - static_cast<std::int64_t>(BlockSize);
  if (ID3v1Reader.Exists)
    TailPos -= static_cast<std::int64_t>(ID3v1TagSize);
  // The APE reader moves the stream: the read goes on from where the last block ended when the
  // tail position cannot be reached.
  const std::int64_t ReadEnd = BlockOffset + static_cast<std::int64_t>(Count);
  if (APEReader.LoadFromStream(Stream) && APEReader.Exists)
    TailPos -= APEReader.Size;
  Stream.Seek(TailPos >= 0 ? TailPos : ReadEnd, TSeekOrigin::Beginning);
  ReadBlock(Stream, Buffer);
  SignatureText = Scan();
}

std::uint16_t TMPEGaudio::BitRate() const {
  if (VBRHeader.Present && VBRHeader.FrameCount > 0) {
    const double Value = (static_cast<double>(VBRHeader.ByteCount) / VBRHeader.FrameCount -
                          PaddingSize(FirstFrame)) *
                         HeaderSampleRate(FirstFrame) / FrameLengthCoefficient(FirstFrame) / 1000;
    // Halves go to the even neighbour; the value is kept modulo 65536.
    const auto Rounded = static_cast<std::int64_t>(std::nearbyint(Value));
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(Rounded) & 0xFFFF);
  }
  return HeaderBitRate(FirstFrame);
}

double TMPEGaudio::Duration() const {
  if (!FirstFrame.Confirmed)
    return 0;
  if (VBRHeader.Present && VBRHeader.FrameCount > 0) {
    // In 64 bits: a 32-bit count wraps for streams longer than about 13.5 hours.
    const std::int64_t Samples =
        std::int64_t{FrameLengthCoefficient(FirstFrame)} * VBRHeader.FrameCount * 8;
    return static_cast<double>(Samples) / HeaderSampleRate(FirstFrame);
  }
  return static_cast<double>(AudioEnd - AudioStart) / HeaderBitRate(FirstFrame) / 1000 * 8;
}

Encoder TMPEGaudio::EncoderCode() const {
  if (!FirstFrame.Confirmed)
    return Encoder::Unknown;
  return VBRHeader.Present ? CodeFromVBRHeader(SignatureText, VBRHeader)
                           : CodeFromFrameHeader(SignatureText, FirstFrame);
}

ByteString TMPEGaudio::EncoderName() const {
  const Encoder Code = EncoderCode();
  ByteString Name(EncoderNames[static_cast<std::size_t>(Code)]);
  if (Code == Encoder::LAME) {
    ByteString Taken = SignatureText == "LAME" ? ByteString() : SignatureText;
    if (Taken.empty())
      Taken = VBRHeader.EncoderText == "LAME" ? ByteString() : VBRHeader.EncoderText;
    if (!Taken.empty()) {
      if (Taken.starts_with("LAME"))
        Taken.insert(4, 1, ' ');
      Name = Taken;
    }
  }
  return Name;
}

bool TMPEGaudio::IsValid() const {
  if (!FirstFrame.Confirmed)
    return false;
  const std::uint16_t Rate = BitRate();
  return Rate >= 8 && Rate <= 448 && Duration() >= 0.1;
}

} // namespace padprobe
