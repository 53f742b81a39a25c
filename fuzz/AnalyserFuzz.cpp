// The whole analysis of one file's bytes, through the real file path.

#include "app/FileVerdict.h"
#include "audio/MPEGaudio.h"
#include "console/NativeNames.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  // Memory-backed where there is such a folder: the file is rewritten for every input.
  static const std::string Path =
      std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/padprobe-fuzz-" +
      std::to_string(::getpid()) + ".mp3";
  std::FILE* File = std::fopen(Path.c_str(), "wb");
  if (File == nullptr)
    return 0;
  std::fwrite(Data, 1, Size, File);
  std::fclose(File);
  padprobe::TMPEGaudio Analyser;
  if (Analyser.LoadFromFile(padprobe::WideFromNative(Path)))
    (void)padprobe::VerdictForEncoder(Analyser.IsValid() ? Analyser.EncoderName() : "");
  (void)Analyser.BitRate();
  (void)Analyser.Duration();
  return 0;
}
