/*
 * Runs the three tag readers over real files from the data directory and compares each field with
 * what the tagging tools wrote. Where an ID3v2 tag is present, its Size is also checked against
 * the file: ExpectFrameAt looks for the MPEG frame sync at that offset. The files carrying an APE
 * tag share one check, ExpectMutagenAPETag, whether or not an ID3v1 tag follows.
 */
#include "tags/APETag.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

// Files made by LAME and tagged by mid3v2 and mutagen (tests/data/tags/make.sh).
namespace padprobe {
namespace {

using namespace std::string_literals;

// PADPROBE_TEST_DATA must be defined by the build as a string holding the path of the data
// directory.
std::filesystem::path DataFile(const char* Name) {
  return std::filesystem::path(PADPROBE_TEST_DATA) / "tags" / Name;
}

// The audio data begins with a frame sync right where the ID3v2 tag ends.
void ExpectFrameAt(const std::filesystem::path& Path, std::int32_t Offset) {
  const auto Bytes = test::ReadAll(Path);
  // Guards both reads below: the byte at Offset and the one after it must exist.
  ASSERT_LT(static_cast<std::size_t>(Offset) + 1, Bytes.size());
  EXPECT_EQ(Bytes[static_cast<std::size_t>(Offset)], 0xFF);
  // A frame sync is eleven set bits: the whole first byte and the top three bits of the second.
  EXPECT_EQ(Bytes[static_cast<std::size_t>(Offset) + 1] & 0xE0, 0xE0);
}

// Returns the first field with exactly this name, or nullptr. The pointer leads into Tag.Fields,
// so it must not be used after the tag is loaded again.
const RField* FindField(const TAPETag& Tag, const char* Name) {
  const auto Found = std::find_if(Tag.Fields.begin(), Tag.Fields.end(),
                                  [Name](const RField& Field) { return Field.Name == Name; });
  return Found == Tag.Fields.end() ? nullptr : &*Found;
}

void ExpectMutagenAPETag(const TAPETag& Tag) {
  EXPECT_TRUE(Tag.Exists);
  EXPECT_EQ(Tag.Version, 2000u);
  // An item takes 8 bytes, its name, a zero byte and its value: 18 + 23 + 22 = 63, and the 32-byte
  // footer makes 95.
  EXPECT_EQ(Tag.Size, 95);
  ASSERT_EQ(Tag.Fields.size(), 3u);
  // Fields are found by name, so their order in the file does not matter. The ASSERT comes first
  // because the next line dereferences the pointer.
  ASSERT_NE(FindField(Tag, "Title"), nullptr);
  EXPECT_EQ(FindField(Tag, "Title")->Value, "Tone");
  ASSERT_NE(FindField(Tag, "Artist"), nullptr);
  EXPECT_EQ(FindField(Tag, "Artist")->Value, "Padprobe");
  ASSERT_NE(FindField(Tag, "Genre"), nullptr);
  EXPECT_EQ(FindField(Tag, "Genre")->Value, "Rock\0Pop"s);
}

TEST(TaggedFiles, PlainLAMEFileHasNoTags) {
  const auto Name = test::Wide(DataFile("plain.mp3"));
  TID3v2 ID3v2;
  TID3v1 ID3v1;
  TAPETag APE;
  // A file without tags is not a failure: each load succeeds and only Exists tells that nothing
  // was found.
  ASSERT_TRUE(ID3v2.LoadFromFile(Name));
  ASSERT_TRUE(ID3v1.LoadFromFile(Name));
  ASSERT_TRUE(APE.LoadFromFile(Name));
  EXPECT_FALSE(ID3v2.Exists);
  EXPECT_EQ(ID3v2.Size, 0);
  EXPECT_FALSE(ID3v1.Exists);
  EXPECT_EQ(ID3v1.Size(), 0);
  EXPECT_FALSE(APE.Exists);
}

// mid3v2 writes UTF-8 frames (encoding 3), which the reader does not take: only the size counts.
TEST(TaggedFiles, Mid3v2Version4Tag) {
  const auto Path = DataFile("id3v24.mp3");
  TID3v2 Tag;
  ASSERT_TRUE(Tag.LoadFromFile(test::Wide(Path)));
  EXPECT_TRUE(Tag.Exists);
  EXPECT_EQ(Tag.Version, 4);
  EXPECT_EQ(Tag.Size, 1140);
  ExpectFrameAt(Path, Tag.Size);
  EXPECT_EQ(Tag.Title, "");
  EXPECT_EQ(Tag.Artist, "");
  EXPECT_EQ(Tag.Track, 0);
}

TEST(TaggedFiles, MutagenVersion3TagAndID3v1Tag) {
  const auto Path = DataFile("id3v23-v1.mp3");
  TID3v2 ID3v2;
  ASSERT_TRUE(ID3v2.LoadFromFile(test::Wide(Path)));
  EXPECT_TRUE(ID3v2.Exists);
  EXPECT_EQ(ID3v2.Version, 3);
  EXPECT_EQ(ID3v2.Size, 267);
  ExpectFrameAt(Path, ID3v2.Size);
  EXPECT_EQ(ID3v2.Title, "Tone");
  EXPECT_EQ(ID3v2.Artist, "Padprob\xE9");
  EXPECT_EQ(ID3v2.Album, "Fixtures");
  EXPECT_EQ(ID3v2.TrackText, "3/12");
  EXPECT_EQ(ID3v2.Track, 3);
  EXPECT_EQ(ID3v2.Year, "2005");
  EXPECT_EQ(ID3v2.Genre, "Rock");
  EXPECT_EQ(ID3v2.Comment, "Made by make.sh");
  EXPECT_EQ(ID3v2.Encoder, "LAME");

  TID3v1 ID3v1;
  ASSERT_TRUE(ID3v1.LoadFromFile(test::Wide(Path)));
  EXPECT_TRUE(ID3v1.Exists);
  EXPECT_EQ(ID3v1.TagVersion, 2);
  EXPECT_EQ(ID3v1.Title, "Tone");
  EXPECT_EQ(ID3v1.Artist, "Padprob\xE9");
  EXPECT_EQ(ID3v1.Album, "Fixtures");
  EXPECT_EQ(ID3v1.Year, "2005");
  EXPECT_EQ(ID3v1.Track, 3);
  EXPECT_EQ(ID3v1.Genre, 17);
  // The ID3v1 tag stores the genre as an index, which must lead to the same name that the ID3v2
  // frame gives as text.
  EXPECT_EQ(GenreNames[ID3v1.Genre], "Rock");
  EXPECT_EQ(ID3v1.Size(), 128);

  TAPETag APE;
  ASSERT_TRUE(APE.LoadFromFile(test::Wide(Path)));
  EXPECT_FALSE(APE.Exists);
}

TEST(TaggedFiles, MutagenAPETag) {
  TAPETag APE;
  ASSERT_TRUE(APE.LoadFromFile(test::Wide(DataFile("ape.mp3"))));
  ExpectMutagenAPETag(APE);
  TID3v1 ID3v1;
  ASSERT_TRUE(ID3v1.LoadFromFile(test::Wide(DataFile("ape.mp3"))));
  EXPECT_FALSE(ID3v1.Exists);
}

TEST(TaggedFiles, APETagInFrontOfAnID3v1Tag) {
  const auto Path = DataFile("ape-id3v1.mp3");
  TAPETag APE;
  ASSERT_TRUE(APE.LoadFromFile(test::Wide(Path)));
  // The APE tag ends 128 bytes before the end of the file here, and must give the same result as
  // in the file where no ID3v1 tag follows.
  ExpectMutagenAPETag(APE);
  TID3v1 ID3v1;
  ASSERT_TRUE(ID3v1.LoadFromFile(test::Wide(Path)));
  EXPECT_TRUE(ID3v1.Exists);
  EXPECT_EQ(ID3v1.Title, "Tone");
  EXPECT_EQ(ID3v1.Size(), 128);
  TID3v2 ID3v2;
  ASSERT_TRUE(ID3v2.LoadFromFile(test::Wide(Path)));
  EXPECT_EQ(ID3v2.Title, "Tone");
  ExpectFrameAt(Path, ID3v2.Size);
}

} // namespace
} // namespace padprobe
