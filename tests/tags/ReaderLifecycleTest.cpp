// What every tag reader shares: a new reader and a failed or tagless load leave the reset
// state, and a load finds its own places in the stream it is given.

#include "tags/APETag.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2.h"
#include "tests/support/ReaderStates.h"
#include "tests/support/TagFixtures.h"
#include "tests/support/TempDir.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

namespace padprobe::test {
namespace {

using namespace std::string_view_literals;

// Per reader: a file that holds its tag, and what loading it must give.
template <typename TReader>
struct Tagged;

template <>
struct Tagged<TID3v1> {
  // Both tags are looked up from the end of the file: ID3v1 fills the last 128 bytes and the
  // Lyrics3 block stands directly before it, so the order of the parts matters.
  static ByteVector File() {
    return Join({Audio(200), Lyrics3Tag({{"AUT", "Me"}}),
                 ID3v1Tag({.Title = "Song", .Year = "1999", .Track = 7, .Genre = 17})});
  }
  static void Expect(const TID3v1& Tag) {
    EXPECT_TRUE(Tag.Exists);
    EXPECT_EQ(Tag.Title, "Song");
    EXPECT_EQ(Tag.Track, 7);
    EXPECT_EQ(Tag.Genre, 17);
    // The ID3v1 part sets only title, year, track and genre, so "Me" has to come from the AUT
    // field of the Lyrics3 block.
    EXPECT_EQ(Tag.Author, "Me");
    // Both tags count: 128 bytes of ID3v1, 11 for "LYRICSBEGIN", 8 for the AUT id and its
    // five-digit length, 2 for "Me", and 15 for the six-digit size with "LYRICS200", 164 in all.
    EXPECT_EQ(Tag.Size(), 128 + 11 + 8 + 2 + 15);
  }
  // Every field away from its reset value.
  static ByteVector Full() {
    // Forty characters are more than the 30 bytes of an ID3v1 text field, so such a value can only
    // come whole from Lyrics3.
    const std::string Long(40, 'x');
    return Join({Audio(200),
                 Lyrics3Tag({{"LYR", "la\rla"},
                             {"INF", Long},
                             {"AUT", "Me"},
                             {"EAL", Long},
                             {"EAR", Long},
                             {"ETT", Long},
                             {"IMG", "cover.jpg"}}),
                 ID3v1Tag({.Year = "1999", .Track = 7, .Genre = 17})});
  }
  static void ExpectNoResetValue(const TID3v1& Tag) {
    EXPECT_TRUE(Tag.Exists);
    EXPECT_EQ(Tag.TagVersion, 2);
    EXPECT_EQ(Tag.Track, 7);
    EXPECT_EQ(Tag.Genre, 17);
    EXPECT_TRUE(Tag.HasLyrics3);
    EXPECT_GT(Tag.Lyrics3Length, 0);
    // A text field that TextFields lists but Full leaves empty fails here, so the two have to grow
    // together.
    for (const ByteString* Text : TextFields(Tag))
      EXPECT_NE(*Text, "");
  }
};

template <>
struct Tagged<TID3v2> {
  static ByteVector File() {
    return Join({ID3v2Tag(3,
                          Join({ID3v2Frame3("TIT2", 0, Text8("Song")),
                                ID3v2Frame3("TPE1", 0, Text8("Band"))}),
                          16),
                 Audio(200)});
  }
  static void Expect(const TID3v2& Tag) {
    EXPECT_TRUE(Tag.Exists);
    EXPECT_EQ(Tag.Version, 3);
    // The size spans everything before the audio, tag header included. The 200 must match the
    // Audio(200) that ends File.
    EXPECT_EQ(Tag.Size, static_cast<std::int32_t>(File().size()) - 200);
    EXPECT_EQ(Tag.Title, "Song");
    EXPECT_EQ(Tag.Artist, "Band");
  }
  static ByteVector Full() {
    ByteVector Frames;
    // The sv suffix keeps the text behind an embedded NUL; a plain literal would end there and
    // lose "Note" after the comment's language and description.
    for (const auto& [Id, Text] : std::to_array<std::pair<std::string_view, std::string_view>>(
             {{"TIT2", "Title"},
              {"TPE1", "Artist"},
              {"TALB", "Album"},
              {"TRCK", "5/9"},
              {"TYER", "1999"},
              {"TCON", "Jazz"},
              {"COMM", "engdesc\0Note"sv},
              {"TCOM", "Composer"},
              {"TENC", "Encoder"},
              {"TCOP", "Copyright"},
              {"TLAN", "eng"},
              {"WXXX", "site\0http://x.org"sv},
              {"TSIZ", "123456"}}))
      Frames = Join({Frames, ID3v2Frame3(Id, 0, Text8(Text))});
    return Join({ID3v2Tag(3, Frames), Audio(200)});
  }
  static void ExpectNoResetValue(const TID3v2& Tag) {
    EXPECT_TRUE(Tag.Exists);
    EXPECT_EQ(Tag.Version, 3);
    EXPECT_GT(Tag.Size, 0);
    // TRCK holds "5/9", and the number before the slash is the track.
    EXPECT_EQ(Tag.Track, 5);
    for (const ByteString* Text : TextFields(Tag))
      EXPECT_NE(*Text, "");
  }
};

template <>
struct Tagged<TAPETag> {
  // The APE tag is followed by an ID3v1 tag, so the reader has to look for it before those last
  // 128 bytes and not only at the very end.
  static ByteVector File() {
    return Join({Audio(300), APETag({APEItem("Title", "Hi there"), APEItem("Album", "Test")}),
                 ID3v1Tag({})});
  }
  static void Expect(const TAPETag& Tag) {
    EXPECT_TRUE(Tag.Exists);
    // ASSERT leaves this function on a wrong count, so the index below stays in range.
    ASSERT_EQ(Tag.Fields.size(), 2u);
    EXPECT_EQ(Tag.Fields[1].Value, "Test");
  }
  // The ordinary file already moves each value checked below off its reset state.
  static ByteVector Full() { return File(); }
  static void ExpectNoResetValue(const TAPETag& Tag) {
    EXPECT_FALSE(Tag.Fields.empty());
    EXPECT_TRUE(Tag.Exists);
    EXPECT_NE(Tag.Version, 0u);
    EXPECT_NE(Tag.Size, 0);
  }
};

template <typename TReader>
class ReaderLifecycle : public ::testing::Test {};

struct ReaderName {
  // GoogleTest calls this for each type to name its suite. The last branch takes any other type,
  // so a further reader needs its own branch to avoid sharing the name "APETag".
  template <typename TReader>
  static std::string GetName(int /*Index*/) {
    if constexpr (std::is_same_v<TReader, TID3v1>) {
      return "ID3v1";
    } else if constexpr (std::is_same_v<TReader, TID3v2>) {
      return "ID3v2";
    } else {
      return "APETag";
    }
  }
};

using Readers = ::testing::Types<TID3v1, TID3v2, TAPETag>;
// A type added to Readers also needs a Tagged specialisation, or the tests below do not compile.
TYPED_TEST_SUITE(ReaderLifecycle, Readers, ReaderName);

TYPED_TEST(ReaderLifecycle, NewReaderIsInResetState) {
  ExpectResetState(TypeParam());
}

// Nothing of an earlier file survives a load that fails or finds no tag.
TYPED_TEST(ReaderLifecycle, LoadFromFileAndReload) {
  const TempDir Dir;
  const auto Path = Dir.Write("tagged.mp3", Tagged<TypeParam>::File());
  TypeParam Tag;
  ASSERT_TRUE(Tag.LoadFromFile(Wide(Path)));
  Tagged<TypeParam>::Expect(Tag);

  // Two ways to fail: a name that does not exist, and a directory in place of a file.
  for (const auto& Unreadable : {Dir.Path() / "missing.mp3", Dir.Path()}) {
    SCOPED_TRACE(Unreadable.string());
    // Loading the good file again fills the reader before each failure; otherwise the second pass
    // would start from a state that is already reset.
    ASSERT_TRUE(Tag.LoadFromFile(Wide(Path)));
    EXPECT_FALSE(Tag.LoadFromFile(Wide(Unreadable)));
    ExpectResetState(Tag);
  }
  ASSERT_TRUE(Tag.LoadFromFile(Wide(Path)));
  // A readable file without a tag still counts as a successful load: the result tells whether
  // reading worked, Exists whether a tag was found.
  ASSERT_TRUE(LoadBytes(Tag, Audio(300)));
  ExpectResetState(Tag);
}

// Reset, and a load of a file without the tag, leave no field of a full tag behind.
TYPED_TEST(ReaderLifecycle, ResetClearsEveryField) {
  TypeParam Tag;
  ASSERT_TRUE(LoadBytes(Tag, Tagged<TypeParam>::Full()));
  // Without this check a field that Full never set would pass the reset checks below for nothing.
  Tagged<TypeParam>::ExpectNoResetValue(Tag);
  Tag.Reset();
  ExpectResetState(Tag);
  // The reader is filled again so that the tagless load, and not the Reset above, has to clear it.
  ASSERT_TRUE(LoadBytes(Tag, Tagged<TypeParam>::Full()));
  ASSERT_TRUE(LoadBytes(Tag, Audio(300)));
  ExpectResetState(Tag);
}

// The analyser hands over its own stream wherever it stands.
TYPED_TEST(ReaderLifecycle, StreamMayStandAnywhere) {
  const TempDir Dir;
  const auto Path = Dir.Write("tagged.mp3", Tagged<TypeParam>::File());
  TReadOnlyFile Shared;
  ASSERT_TRUE(Shared.Open(Wide(Path)));
  TTntFileStream Stream(Shared);
  // At the end of the stream a reader that starts from the current position finds nothing, least
  // of all the ID3v2 tag at byte 0.
  Stream.Seek(0, TSeekOrigin::End);
  TypeParam Tag;
  ASSERT_TRUE(Tag.LoadFromStream(Stream));
  Tagged<TypeParam>::Expect(Tag);
}

} // namespace
} // namespace padprobe::test
