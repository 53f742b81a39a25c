/*
 * Feeds cut and damaged copies of two tagged files to the three readers. LoadAll holds the checks
 * that must be true for whatever bytes it gets, while FullFilesAreRead first shows that the intact
 * files really give their tags. The readers are reused from one load to the next, so values left
 * over from an earlier file can break the bounds.
 */
#include "tags/APETag.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2.h"
#include "tests/support/TagFixtures.h"

#include <array>
#include <string_view>

#include <gtest/gtest.h>

// Every reader ends cleanly on every cut and every damaged byte of fully tagged files.
namespace padprobe {
namespace {

using test::ByteVector;
using test::Join;
using namespace std::string_view_literals;

struct Readers {
  TID3v2 ID3v2;
  TID3v1 ID3v1;
  TAPETag APE;
};

// Runs the three readers and checks what holds for any input.
void LoadAll(Readers& R, const ByteVector& File) {
  const auto Length = static_cast<std::int64_t>(File.size());
  // The ID3v2 reader fails on less than its 10-byte header, whereas the ID3v1 reader must succeed
  // even on an empty file.
  EXPECT_EQ(test::LoadBytes(R.ID3v2, File), File.size() >= 10);
  EXPECT_LE(R.ID3v2.Size, Length);
  // A size that is accepted includes the header, so values from 1 to 9 cannot occur.
  EXPECT_TRUE(R.ID3v2.Size == 0 || R.ID3v2.Size >= 10);
  EXPECT_TRUE(test::LoadBytes(R.ID3v1, File));
  EXPECT_LE(R.ID3v1.Size(), Length);
  EXPECT_GE(R.ID3v1.Size(), 0);
  const bool APELoaded = test::LoadBytes(R.APE, File);
  EXPECT_TRUE(APELoaded || !R.APE.Exists);
  // An APE item needs at least 9 bytes, 8 before its name and a zero byte after it, so a damaged
  // item count cannot produce more fields than the file has room for.
  EXPECT_LE(R.APE.Fields.size(), File.size() / 9 + 1);
}

ByteVector ID3v2Part() {
  return test::ID3v2Tag(3,
                        Join({test::ID3v2Frame3("TIT2", 0, test::Text16(u"Title")),
                              test::ID3v2Frame3("COMM", 0, test::Text8("eng\0Comment"sv)),
                              test::ID3v2Frame3("TRCK", 0x80, test::Text8("1"))}),
                        20);
}

const ByteVector WithAPE =
    Join({ID3v2Part(), test::Audio(300),
          test::APETag({test::APEItem("Title", "Hi"), test::APEItem("Genre", "Rock\0Pop"sv)}, true),
          test::ID3v1Tag({.Title = "Title", .Track = 2})});

// The ETT field is longer than the ID3v1 title and replaces it, which FullFilesAreRead uses to see
// that the Lyrics3 part was read.
const ByteVector WithLyrics3 =
    Join({ID3v2Part(), test::Audio(300),
          test::Lyrics3Tag({{"IND", "01"}, {"ETT", "Extended title"}, {"LYR", "One\rTwo"}}),
          test::ID3v1Tag({.Title = "Title", .Track = 2})});

TEST(TagTruncation, FullFilesAreRead) {
  Readers R;
  LoadAll(R, WithAPE);
  EXPECT_EQ(R.ID3v2.Title, "Title");
  EXPECT_TRUE(R.ID3v1.Exists);
  EXPECT_TRUE(R.APE.Exists);
  EXPECT_EQ(R.APE.Fields.size(), 2u);
  LoadAll(R, WithLyrics3);
  EXPECT_TRUE(R.ID3v1.HasLyrics3);
  EXPECT_EQ(R.ID3v1.Title, "Extended title");
}

TEST(TagTruncation, EveryCutEndsCleanly) {
  for (const ByteVector* File : {&WithAPE, &WithLyrics3}) {
    Readers R;
    for (std::size_t Length = 0; Length <= File->size(); ++Length) {
      SCOPED_TRACE(Length);
      LoadAll(R, ByteVector(File->begin(), File->begin() + static_cast<long>(Length)));
      // The second cut keeps the end of the file, so the trailing tags stay whole while the data
      // in front of them goes missing.
      LoadAll(R, ByteVector(File->end() - static_cast<long>(Length), File->end()));
    }
  }
}

TEST(TagTruncation, EveryDamagedByteEndsCleanly) {
  for (const ByteVector* File : {&WithAPE, &WithLyrics3}) {
    Readers R;
    ByteVector Damaged = *File;
    for (std::size_t At = 0; At < Damaged.size(); ++At) {
      SCOPED_TRACE(At);
      for (const std::uint8_t Value : std::to_array<std::uint8_t>({0x00, 0x7F, 0xFF})) {
        Damaged[At] = Value;
        LoadAll(R, Damaged);
      }
      // Puts the byte back, so no load differs from the intact file in more than one place.
      Damaged[At] = (*File)[At];
    }
  }
}

} // namespace
} // namespace padprobe
