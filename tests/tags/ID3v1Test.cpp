/*
 * Checks the ID3v1 reader against files built in memory, and its setters directly. The reader
 * looks for a 128-byte tag at the end of the file and for a Lyrics3 tag in front of it, or at the
 * end when there is no ID3v1 tag. Lyrics3 fields then replace the texts of the ID3v1 tag, so
 * several tests combine both and check which value wins. The last test pins the table of genre
 * names.
 */
#include "tags/ID3v1.h"

#include "tests/support/ReaderStates.h"
#include "tests/support/TagFixtures.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

using test::Audio;
using test::ByteVector;
using test::ExpectResetState;
using test::ID3v1Fields;
using test::ID3v1Tag;
using test::Join;
using test::Lyrics3End;
using test::Lyrics3Field;
using test::Lyrics3Tag;
using test::ToBytes;
using namespace std::string_literals;
using namespace std::string_view_literals;

// A file without tags also loads with success, so the result must be checked for Exists or
// HasLyrics3.
TID3v1 LoadedFrom(const ByteVector& File) {
  TID3v1 Tag;
  EXPECT_TRUE(test::LoadBytes(Tag, File));
  return Tag;
}

// The texts are shorter than 30 bytes, so they leave the extended fields empty, and the track
// makes it a version 2 tag. Tests with Lyrics3 use these values to see what was not replaced.
const ID3v1Fields Song{.Title = "Title",
                       .Artist = "Artist",
                       .Album = "Album",
                       .Year = "1999",
                       .Comment = "Comment",
                       .Track = 7,
                       .Genre = 17};

TEST(ID3v1, FileWithoutTagsLoadsWithNothingFound) {
  // The lengths lie around the sizes the reader needs: 15 for the end of a Lyrics3 tag, 128 for an
  // ID3v1 tag and 143 for both.
  for (const std::size_t Length : {0u, 1u, 14u, 15u, 127u, 128u, 143u, 1000u}) {
    SCOPED_TRACE(Length);
    ExpectResetState(LoadedFrom(Audio(Length)));
  }
}

TEST(ID3v1, ReadsTheTagInTheLast128Bytes) {
  const TID3v1 Tag = LoadedFrom(Join({Audio(500), ID3v1Tag(Song)}));
  EXPECT_TRUE(Tag.Exists);
  EXPECT_EQ(Tag.TagVersion, 2);
  EXPECT_EQ(Tag.Title, "Title");
  EXPECT_EQ(Tag.Artist, "Artist");
  EXPECT_EQ(Tag.Album, "Album");
  EXPECT_EQ(Tag.Year, "1999");
  EXPECT_EQ(Tag.Comment, "Comment");
  EXPECT_EQ(Tag.Track, 7);
  EXPECT_EQ(Tag.Genre, 17);
  EXPECT_FALSE(Tag.HasLyrics3);
  EXPECT_EQ(Tag.Size(), 128);
  EXPECT_EQ(Tag.ExtendedTitle, "");
}

TEST(ID3v1, TagNeedsAllOfItsBytes) {
  const ByteVector Tag = ID3v1Tag(Song);
  // Unlike the APE reader, this one accepts a file that is nothing but the 128-byte tag.
  EXPECT_TRUE(LoadedFrom(Tag).Exists);
  EXPECT_EQ(LoadedFrom(Tag).Size(), 128);
  // It begins with "TAG" but lacks the last 28 bytes.
  const ByteVector Short(Tag.begin(), Tag.begin() + 100);
  EXPECT_FALSE(LoadedFrom(Short).Exists);
  // "TAG" anywhere but 128 bytes before the end is no tag.
  EXPECT_FALSE(LoadedFrom(Join({Tag, Audio(1)})).Exists);
}

struct VersionCase {
  const char* Name;
  std::uint8_t Byte125;
  std::uint8_t Byte126;
  std::uint8_t TagVersion;
  std::uint8_t Track;
  ByteString Comment;
};

TEST(ID3v1, VersionFromBytes125And126) {
  // Byte 126 is a track if byte 125 is zero and it isn't, or if byte 125 is a blank and it is a
  // letter. So a blank after a zero is track 32, but a blank after a blank belongs to the comment.
  // In version 1 the comment has all 30 bytes, of which these are the last two, at 28 and 29.
  const auto Cases = std::to_array<VersionCase>({
      {"0 then a track", 0, 7, 2, 7, "Comment"},
      {"0 then 0", 0, 0, 1, 0, "Comment"},
      {"blank then a letter", 32, 'x', 2, 'x', "Comment"},
      {"blank then blank", 32, 32, 1, 0, "Comment"},
      {"a letter then 0: a 30-byte comment", 'y', 0, 1, 0,
       "Comment" + std::string(28 - 7, '\0') + "y"},
      {"a letter then a letter", 'y', 'z', 1, 0, "Comment" + std::string(28 - 7, '\0') + "yz"},
      {"0 then a blank", 0, 32, 2, 32, "Comment"},
  });
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ByteVector File = ID3v1Tag({.Comment = "Comment", .Genre = 3});
    // The file is the tag alone, so offsets in the file are offsets in the tag. The bytes are set
    // after building to get pairs regardless of how the fixture fills them.
    File[125] = Case.Byte125;
    File[126] = Case.Byte126;
    const TID3v1 Tag = LoadedFrom(File);
    EXPECT_EQ(Tag.TagVersion, Case.TagVersion);
    EXPECT_EQ(Tag.Track, Case.Track);
    EXPECT_EQ(Tag.Comment, Case.Comment);
    EXPECT_EQ(Tag.Genre, 3);
  }
}

TEST(ID3v1, TextsTakeTheirFullWidthTrimmedAtTheEndOnly) {
  // Blanks and control bytes go from the end, but leading blanks and zeros inside the text stay.
  // Bytes from 0x80 up must not count as blanks, which a comparison as signed char would get
  // wrong. The 30 digits put '9' and '0' in bytes 125 and 126 of the comment, so no track is seen
  // there.
  const auto Cases = std::to_array<std::pair<std::string_view, ByteString>>({
      {"Four", "Four"},
      {"Four\0abc"sv, ByteString("Four\0abc", 8)},
      {"  Lead", "  Lead"},
      {"Tail \t\x01 ", "Tail"},
      {"\xE9t\xE9", "\xE9t\xE9"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
  });
  for (const auto& [Raw, Text] : Cases) {
    SCOPED_TRACE(Text);
    const std::string Field(Raw);
    const TID3v1 Tag =
        LoadedFrom(ID3v1Tag({.Title = Field, .Artist = Field, .Album = Field, .Comment = Field}));
    EXPECT_EQ(Tag.Title, Text);
    EXPECT_EQ(Tag.Artist, Text);
    EXPECT_EQ(Tag.Album, Text);
    EXPECT_EQ(Tag.Comment, Text);
    EXPECT_EQ(Tag.ExtendedTitle, "");
  }
  EXPECT_EQ(LoadedFrom(ID3v1Tag({.Year = "99"})).Year, "99");
  // The literal is split because "\05" would be read as one octal escape. The s suffix keeps the
  // zeros, at which a plain C string would end.
  EXPECT_EQ(LoadedFrom(ID3v1Tag({.Year = "2\0\0"
                                         "5"s}))
                .Year,
            "2\0\0"
            "5"s);
}

TEST(ID3v1, SettersFillTheExtendedFieldsPast30Bytes) {
  TID3v1 Tag;
  const std::string Long(31, 'L');
  // The limit applies after trimming: 33 bytes become 31, still over 30, so both fields get the
  // whole text.
  Tag.SetTitle(Long + "  ");
  EXPECT_EQ(Tag.Title, Long);
  EXPECT_EQ(Tag.ExtendedTitle, Long);
  // 32 bytes trim to 30, which fits, and the extended title of the call before must be cleared.
  Tag.SetTitle(std::string(30, 'S') + "\0\0"s);
  EXPECT_EQ(Tag.Title, std::string(30, 'S'));
  EXPECT_EQ(Tag.ExtendedTitle, "");
  Tag.SetArtist(Long);
  Tag.SetAlbum(Long);
  Tag.SetComment(Long);
  EXPECT_EQ(Tag.ExtendedArtist, Long);
  EXPECT_EQ(Tag.ExtendedAlbum, Long);
  EXPECT_EQ(Tag.ExtendedComment, Long);
  // A year keeps at most four bytes, and like the other texts is trimmed at the end only.
  Tag.SetYear("200567 ");
  EXPECT_EQ(Tag.Year, "2005");
  Tag.SetYear(" 1 ");
  EXPECT_EQ(Tag.Year, " 1");
}

// Fills a Lyrics3 tag to the given size: start marker, one padding "IND" field.
ByteVector Lyrics3OfSize(std::size_t Size) {
  // The 11 bytes of "LYRICSBEGIN" and the 8 of the field's id and length are taken off: 123 leaves
  // 104 zeros. Size must be at least 19, or the unsigned subtraction wraps round. It leaves out
  // the 15 bytes of the tag's end.
  return Lyrics3Tag({{"IND", std::string(Size - 11 - 8, '0')}});
}

struct Lyrics3Case {
  const char* Name;
  ByteVector File;
  bool HasLyrics3;
  // The size as stored in the tag, without the 15 bytes of its end.
  std::int32_t Lyrics3Length;
  // The bytes of the tags found together: 123 + 15 + 128 = 266.
  std::int32_t Size;
};

TEST(ID3v1, Lyrics3Tag) {
  const ByteVector Tag = ID3v1Tag(Song);
  const ByteVector Lyrics = Lyrics3OfSize(123);
  ByteVector WrongStart = Lyrics;
  // The last letter of "LYRICSBEGIN", so the whole marker must be compared.
  WrongStart[10] = 'X';
  ByteVector ZeroSize = Lyrics;
  // The tag ends with six characters of size and the nine of "LYRICS200", so the size begins 15
  // bytes before the end.
  std::copy_n("000000", 6, ZeroSize.end() - 15);
  ByteVector HexSize = Lyrics;
  // Hexadecimal 7B is 7 * 16 + 11 = 123, the true size.
  std::copy_n("$0007B", 6, HexSize.end() - 15);
  ByteVector BlankSize = Lyrics;
  std::copy_n("   123", 6, BlankSize.end() - 15);
  ByteVector NotANumber = Lyrics;
  std::copy_n("00012x", 6, NotANumber.end() - 15);
  ByteVector LowerEnd = Lyrics;
  std::copy_n("lyrics200", 9, LowerEnd.end() - 9);
  ByteVector Negative = Lyrics;
  std::copy_n("-00123", 6, Negative.end() - 15);
  // A refused tag leaves a length of 0, except that a negative size stays as read, so HasLyrics3
  // and not the length tells whether there is a tag.
  const auto Cases = std::to_array<Lyrics3Case>({
      {"in front of an ID3v1 tag", Join({Audio(300), Lyrics, Tag}), true, 123, 266},
      {"at the end without an ID3v1 tag", Join({Audio(300), Lyrics}), true, 123, 138},
      {"the whole file", Join({Lyrics, Tag}), true, 123, 266},
      {"wrong start marker", Join({Audio(300), WrongStart, Tag}), false, 0, 128},
      {"size 000000", Join({Audio(300), ZeroSize, Tag}), false, 0, 128},
      {"hexadecimal size", Join({Audio(300), HexSize, Tag}), true, 123, 266},
      {"size with leading blanks", Join({Audio(300), BlankSize, Tag}), true, 123, 266},
      {"size not a number", Join({Audio(300), NotANumber, Tag}), false, 0, 128},
      {"negative size", Join({Audio(300), Negative, Tag}), false, -123, 128},
      {"start before the file", Join({Audio(3), Lyrics3End("999999"), Tag}), false, 0, 128},
      {"end marker alone, no room for the tag", Join({Lyrics3End("000011"), Tag}), false, 0, 128},
      {"end marker in lower case", Join({Audio(300), LowerEnd, Tag}), false, 0, 128},
      {"small tag", Join({Audio(300), Lyrics3OfSize(20), Tag}), true, 20, 163},
  });
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TID3v1 Reader = LoadedFrom(Case.File);
    EXPECT_EQ(Reader.HasLyrics3, Case.HasLyrics3);
    EXPECT_EQ(Reader.Lyrics3Length, Case.Lyrics3Length);
    EXPECT_EQ(Reader.Size(), Case.Size);
    // The whole tag with its end, and 0 for the negative size too.
    EXPECT_EQ(Reader.Lyrics3Size(), Case.HasLyrics3 ? Case.Lyrics3Length + 15 : 0);
  }
}

TEST(ID3v1, Lyrics3FieldsOverrideTheTag) {
  // Over 30 bytes, so the artist from Lyrics3 fills the extended field as well.
  const std::string Forty(40, 'E');
  const ByteVector File = Join({Audio(100),
                                Lyrics3Tag({{"IND", "0110"},
                                            {"ETT", " Ten bytes "},
                                            {"EAR", Forty},
                                            {"EAL", "Album\0\0"sv},
                                            {"INF", "  Information  "},
                                            {"AUT", "\tAuthor\r\n"},
                                            {"IMG", " pic.jpg||\r\n"},
                                            {"LYR", "One\rTwo\r\nThree\nFour"}}),
                                ID3v1Tag(Song)});
  const TID3v1 Tag = LoadedFrom(File);
  EXPECT_TRUE(Tag.HasLyrics3);
  EXPECT_EQ(Tag.Title, "Ten bytes");
  EXPECT_EQ(Tag.ExtendedTitle, "");
  EXPECT_EQ(Tag.Artist, Forty);
  EXPECT_EQ(Tag.ExtendedArtist, Forty);
  EXPECT_EQ(Tag.Album, "Album");
  EXPECT_EQ(Tag.Comment, "Information");
  EXPECT_EQ(Tag.Author, "Author");
  // Image entries are kept byte for byte, while the other texts here lose blanks and line ends on
  // both sides.
  EXPECT_EQ(Tag.Images, " pic.jpg||\r\n");
  EXPECT_EQ(Tag.Lyrics, "One\r\nTwo\r\nThree\nFour");
  // No Lyrics3 field here gives a year or a track, so those of the ID3v1 tag remain.
  EXPECT_EQ(Tag.Year, "1999");
  EXPECT_EQ(Tag.Track, 7);
}

TEST(ID3v1, Lyrics3LineEnds) {
  // A carriage return on its own gains a line feed; existing pairs and single line feeds stay as
  // they are.
  const auto Cases = std::to_array<std::pair<std::string_view, std::string_view>>({
      {"a\rb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"a\nb", "a\nb"},
      {"a\n\nb", "a\n\nb"},
      {"a\r\rb", "a\r\n\r\nb"},
      // The first replacement's line feed is not looked at again by the second.
      {"a\r\n\nb", "a\r\n\nb"},
      {"\r\n a \r", "a"},
  });
  for (const auto& [Value, Lyrics] : Cases) {
    SCOPED_TRACE(Value);
    EXPECT_EQ(LoadedFrom(Lyrics3Tag({{"LYR", Value}})).Lyrics, Lyrics);
  }
}

TEST(ID3v1, Lyrics3FieldsEndAtAnUnknownIdOrABadLength) {
  struct Case {
    const char* Name;
    ByteVector Fields;
  };
  // "Kept" comes before the bad field and must survive. What follows is dropped even where it is
  // well formed, since the reader stops there rather than skipping ahead.
  const auto Cases = std::to_array<Case>({
      {"unknown id",
       Join({Lyrics3Field("ETT", "Kept"), Lyrics3Field("EAB", "x"), Lyrics3Field("EAR", "Lost")})},
      {"lower-case id",
       Join({Lyrics3Field("ETT", "Kept"), Lyrics3Field("ear", "x"), Lyrics3Field("EAR", "Lost")})},
      {"length not a number", Join({Lyrics3Field("ETT", "Kept"), ToBytes("EAR0001xLost")})},
      {"negative length", Join({Lyrics3Field("ETT", "Kept"), ToBytes("EAR-0004Lost")})},
      {"length past the end of the file",
       Join({Lyrics3Field("ETT", "Kept"), ToBytes("EAR99999Lost")})},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const ByteVector Body = Join({ToBytes("LYRICSBEGIN"), C.Fields});
    // The stored size matches the body, so the tag as a whole is valid and only the field inside
    // it is bad.
    const ByteVector File =
        Join({Audio(50), Body, Lyrics3End(test::Digits(Body.size(), 6)), ID3v1Tag(Song)});
    const TID3v1 Tag = LoadedFrom(File);
    EXPECT_TRUE(Tag.HasLyrics3);
    EXPECT_EQ(Tag.Title, "Kept");
    // The value from the ID3v1 tag, as the Lyrics3 artist was never reached.
    EXPECT_EQ(Tag.Artist, "Artist");
  }
}

TEST(ID3v1, Lyrics3FieldsAreReadWithoutAnID3v1Tag) {
  const TID3v1 Tag = LoadedFrom(Join({Audio(20), Lyrics3Tag({{"ETT", "Title"}})}));
  EXPECT_FALSE(Tag.Exists);
  EXPECT_TRUE(Tag.HasLyrics3);
  EXPECT_EQ(Tag.Title, "Title");
  // Start marker, field header, "Title" and the end make 39; no 128 is added without an ID3v1 tag.
  EXPECT_EQ(Tag.Size(), 11 + 8 + 5 + 15);
}

TEST(ID3v1, GenreNames) {
  EXPECT_EQ(GenreNames.size(), 148u);
  for (const auto Name : GenreNames)
    EXPECT_FALSE(Name.empty());
  // The index is the genre number stored in a tag, so the order of the table matters. The
  // spellings are compared exactly, odd ones included.
  const auto Cases = std::to_array<std::pair<std::size_t, std::string_view>>({
      {0, "Blues"},
      {17, "Rock"},
      {40, "AlternRock"},
      {64, "Native American"},
      {67, "Psychadelic"},
      {79, "Hard Rock"},
      {80, "Folk"},
      {85, "Bebob"},
      {123, "A capella"},
      {132, "BritPop"},
      // The list's current name, in place of the old one.
      {133, "Afro-Punk"},
      {146, "JPop"},
      {147, "Synthpop"},
  });
  for (const auto& [Index, Name] : Cases)
    EXPECT_EQ(GenreNames[Index], Name) << Index;
}

} // namespace
} // namespace padprobe
