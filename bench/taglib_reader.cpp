// The benchmark's TagLib-based reader: what a tagging tool does with each MP3 file, for
// comparison over a network share. Opens each file named on the command line with
// TagLib::MPEG::File, reads its audio properties and tags, and prints one line per file.
//
//   taglib_reader FILE...
//
// Exit code 0 also when a file cannot be read: the benchmark times the work, a file TagLib
// rejects is still read.
#include <cstdio>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

int main(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    TagLib::MPEG::File file(argv[i], true, TagLib::AudioProperties::Average);
    const TagLib::AudioProperties* audio = file.isValid() ? file.audioProperties() : nullptr;
    if (audio == nullptr) {
      std::printf("%s: not readable\n", argv[i]);
      continue;
    }
    const TagLib::Tag* tag = file.tag();
    std::printf("%s: %d kb/s %d Hz %d ms, %s - %s\n", argv[i], audio->bitrate(),
                audio->sampleRate(), audio->lengthInMilliseconds(),
                tag ? tag->artist().toCString(true) : "", tag ? tag->title().toCString(true) : "");
  }
  return 0;
}
