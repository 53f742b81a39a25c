/*
 * Checks how TID3v2 measures an ID3v2 tag, walks its frames and turns their data into texts, a
 * track number, a year, a genre, a comment and a link. The tests build file images from headers
 * and frames, load them through LoadedFrom and compare the resulting fields; the last one needs a
 * real file because of its size. Several expectations record the reader's own rules where these
 * differ from the tag format, such as plain big-endian frame sizes in version 4. Frame data counts
 * up to 500 bytes, encoding byte included, which is why many inputs are built to exactly that
 * length.
 */
#include "tags/ID3v2.h"

#include "tests/support/ReaderStates.h"
#include "tests/support/TagFixtures.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

using test::Audio;
using test::ByteVector;
using test::ExpectNoTexts;
using test::ExpectResetState;
using test::ID3v2Frame;
using test::ID3v2Frame3;
using test::ID3v2Frame4;
using test::ID3v2Header;
using test::ID3v2Tag;
using test::Join;
using test::Text16;
using test::Text8;
using test::ToBytes;
using namespace std::string_view_literals;

// A version 3 tag holding the frames, then some audio.
ByteVector FileWithFrames(const ByteVector& Frames, std::uint8_t Version = 3) {
  // The 16 extra bytes belong to the tag, so its full size is 10 for the header, the frames, and
  // 16.
  return Join({ID3v2Tag(Version, Frames, 16), Audio(200)});
}

TID3v2 LoadedFrom(const ByteVector& File) {
  TID3v2 Tag;
  // Having no tag is still a successful load; tests that expect a failure call LoadBytes
  // themselves.
  EXPECT_TRUE(test::LoadBytes(Tag, File));
  return Tag;
}

// The data is the frame's whole content, so it must begin with the encoding byte: 0 for 8-bit
// text, 1 for 16-bit.
ByteString TitleOf(const ByteVector& TitleData) {
  return LoadedFrom(FileWithFrames(ID3v2Frame3("TIT2", 0, TitleData))).Title;
}

TEST(ID3v2, FileWithoutTagLoadsWithNothingFound) {
  const TID3v2 Tag = LoadedFrom(Audio(10));
  ExpectResetState(Tag);
}

TEST(ID3v2, FilesShorterThanTheHeaderFail) {
  const ByteVector Full = ID3v2Tag(3, ID3v2Frame3("TIT2", 0, Text8("Title")));
  for (std::size_t Length = 0; Length < 10; ++Length) {
    SCOPED_TRACE(Length);
    TID3v2 Tag;
    // The same object first loads a good tag, so the failing load below must also clear what this
    // one left behind.
    ASSERT_TRUE(test::LoadBytes(Tag, Full));
    const ByteVector Cut(Full.begin(), Full.begin() + static_cast<long>(Length));
    EXPECT_FALSE(test::LoadBytes(Tag, Cut));
    ExpectResetState(Tag);
  }
}

struct SizeCase {
  const char* Name;
  std::array<std::uint8_t, 4> SizeBytes;
  std::uint8_t Flags;
  std::size_t FileLength;
  std::int32_t Size;
};

TEST(ID3v2, TagSizeKeepsTheTopBitsAndFitsTheFile) {
  // The four size bytes weigh 2097152, 16384, 128 and 1, and each keeps all eight bits: 0, 0, 1,
  // 0x80 gives 128 + 128 + 10 for the header = 266, where masking the top bit would give 138. Flag
  // 0x10 adds 10 more. A total equal to the file length is kept, and one byte more gives 0: 91 +
  // 10 = 101 in a file of 100.
  const auto Cases = std::to_array<SizeCase>({
      {"last byte 0x80 adds 128", {0, 0, 1, 0x80}, 0, 300, 266},
      {"footer flag adds 10", {0, 0, 1, 0x80}, 0x10, 300, 276},
      {"other flags add nothing", {0, 0, 1, 0x80}, 0xEF, 300, 266},
      {"top bit of the third byte", {0, 0, 0x80, 0}, 0, 20000, 16394},
      {"all bytes weighted", {1, 2, 3, 4}, 0, 3000000, 2097152 + 32768 + 384 + 4 + 10},
      {"equal to the file length", {0, 0, 0, 90}, 0, 100, 100},
      {"one byte more than the file", {0, 0, 0, 91}, 0, 100, 0},
      {"footer makes it too large", {0, 0, 0, 90}, 0x10, 100, 0},
      {"largest field, small file", {0xFF, 0xFF, 0xFF, 0xFF}, 0x10, 100, 0},
      {"size field 0", {0, 0, 0, 0}, 0, 10, 10},
  });
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ByteVector File = ID3v2Header(3, Case.Flags, Case.SizeBytes);
    // The zero bytes after the header are no frames, so the cases differ in nothing but the size,
    // and no text may appear.
    File.resize(Case.FileLength, 0);
    const TID3v2 Tag = LoadedFrom(File);
    // A size that does not fit sets Size to 0 but does not undo the finding of the tag.
    EXPECT_TRUE(Tag.Exists);
    EXPECT_EQ(Tag.Version, 3);
    EXPECT_EQ(Tag.Size, Case.Size);
    ExpectNoTexts(Tag);
  }
}

TEST(ID3v2, FramesAreReadOnlyForVersions2To4) {
  for (const std::uint8_t Version : std::to_array<std::uint8_t>({0, 1, 2, 3, 4, 5, 0xFF})) {
    SCOPED_TRACE(static_cast<int>(Version));
    // Version 2 has ids of three letters. The unsupported versions get four-letter frames that
    // would give a title if they were walked.
    const ByteVector Frames = ID3v2Frame(Version, Version == 2 ? "TT2" : "TIT2", Text8("Title"));
    const TID3v2 Tag = LoadedFrom(FileWithFrames(Frames, Version));
    EXPECT_TRUE(Tag.Exists);
    EXPECT_EQ(Tag.Version, Version);
    // The size is measured for every version tried here, also for those whose frames are not read.
    EXPECT_EQ(Tag.Size, 10 + static_cast<std::int32_t>(Frames.size()) + 16);
    EXPECT_EQ(Tag.Title, Version >= 2 && Version <= 4 ? "Title" : "");
  }
}

TEST(ID3v2, TooLargeTagIsNotWalked) {
  // The header claims 510 bytes, but the file has 26: 10 of header and a 16-byte title frame. The
  // frame is intact, so the empty title shows that the walk never began.
  ByteVector File = ID3v2Header(3, 0, test::SyncsafeBytes(500));
  const ByteVector Frame = ID3v2Frame3("TIT2", 0, Text8("Title"));
  File.insert(File.end(), Frame.begin(), Frame.end());
  const TID3v2 Tag = LoadedFrom(File);
  EXPECT_TRUE(Tag.Exists);
  EXPECT_EQ(Tag.Size, 0);
  EXPECT_EQ(Tag.Title, "");
}

// The place in Ids carries the meaning. Places 0 to 11 match the entries of Data in the test
// below, 12 to 15 are the second ids for year, artist, title and album, and 16 is the audio size.
// A new id must keep this order.
struct TableIds {
  std::uint8_t Version;
  std::array<const char*, 17> Ids;
};

// Each slot's id, with a text that names its slot, lands in its field.
TEST(ID3v2, EveryTableIdFeedsItsField) {
  const auto Versions = std::to_array<TableIds>({
      {2,
       {"TT2", "TP1", "TAL", "TRK", "TYE", "TCO", "COM", "TCM", "TEN", "TCR", "TLA", "WXX", "TOR",
        "TOA", "TT1", "TOT", "TSI"}},
      {3,
       {"TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "COMM", "TCOM", "TENC", "TCOP", "TLAN",
        "WXXX", "TDRC", "TOPE", "TIT1", "TOAL", "TSIZ"}},
      {4,
       {"TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "COMM", "TCOM", "TENC", "TCOP", "TLAN",
        "WXXX", "TDRC", "TOPE", "TIT1", "TOAL", "TSIZ"}},
  });
  // In the order of the first twelve ids. Some texts are more than their result: the comment has a
  // language code and a description in front, the link has a description, and the genre has a
  // number in brackets.
  const std::array<ByteVector, 12> Data = {
      Text8("Title"),
      Text8("Artist"),
      Text8("Album"),
      Text8("5/9"),
      Text8("1999"),
      Text8("(8)Jazz"),
      Text8("engdesc\0Note"sv),
      Text8("Composer"),
      Text8("Encoder"),
      Text8("Copyright"),
      Text8("eng"),
      Text8("site\0http://x.org"sv),
  };
  for (const auto& [Version, Ids] : Versions) {
    SCOPED_TRACE(static_cast<int>(Version));
    ByteVector Frames;
    for (std::size_t I = 0; I < Data.size(); ++I)
      Frames = Join({Frames, ID3v2Frame(Version, Ids[I], Data[I])});
    // Places 12 to 15 are left out here, so that the first load shows the first ids working alone.
    Frames = Join({Frames, ID3v2Frame(Version, Ids[16], Text8("123456"))});
    const TID3v2 Tag = LoadedFrom(FileWithFrames(Frames, Version));
    EXPECT_EQ(Tag.Title, "Title");
    EXPECT_EQ(Tag.Artist, "Artist");
    EXPECT_EQ(Tag.Album, "Album");
    EXPECT_EQ(Tag.TrackText, "5/9");
    EXPECT_EQ(Tag.Track, 5);
    EXPECT_EQ(Tag.Year, "1999");
    EXPECT_EQ(Tag.Genre, "Jazz");
    EXPECT_EQ(Tag.Comment, "Note");
    EXPECT_EQ(Tag.Composer, "Composer");
    EXPECT_EQ(Tag.Encoder, "Encoder");
    EXPECT_EQ(Tag.Copyright, "Copyright");
    EXPECT_EQ(Tag.Language, "eng");
    EXPECT_EQ(Tag.Link, "http://x.org");
    EXPECT_EQ(Tag.AudioSizeText, "123456");

    // The second id of a field stands in only when the first gives nothing.
    const ByteVector Fallbacks = Join({ID3v2Frame(Version, Ids[12], Text8("2004-05-06")),
                                       ID3v2Frame(Version, Ids[13], Text8("Original artist")),
                                       ID3v2Frame(Version, Ids[14], Text8("Group")),
                                       ID3v2Frame(Version, Ids[15], Text8("Original album")),
                                       ID3v2Frame(Version, Ids[1], Text8("   "))});
    // The artist frame holds three blanks, which trim to nothing, so the original artist stands
    // in. The date is cut to its first four characters.
    const TID3v2 Fallen = LoadedFrom(FileWithFrames(Fallbacks, Version));
    EXPECT_EQ(Fallen.Year, "2004");
    EXPECT_EQ(Fallen.Artist, "Original artist");
    EXPECT_EQ(Fallen.Title, "Group");
    EXPECT_EQ(Fallen.Album, "Original album");
    // The first ids now come earlier in the tag with real texts, and the second ids after them
    // change nothing. Artist is the exception, because the blank frame comes last.
    const TID3v2 Both = LoadedFrom(FileWithFrames(Join({Frames, Fallbacks}), Version));
    EXPECT_EQ(Both.Year, "1999");
    EXPECT_EQ(Both.Title, "Title");
    EXPECT_EQ(Both.Album, "Album");
    // A later frame with the same id replaces the earlier one, even by blanks.
    EXPECT_EQ(Both.Artist, "Original artist");
  }
}

TEST(ID3v2, IdsOfTheOtherVersionAreNotKnown) {
  // "TIT" would match if just the start of a version 3 id were compared, "TT2 " if a version 2 id
  // were padded to four letters, and "tit2" if case were ignored.
  EXPECT_EQ(LoadedFrom(FileWithFrames(ID3v2Frame(2, "TIT", Text8("Title")), 2)).Title, "");
  EXPECT_EQ(LoadedFrom(FileWithFrames(ID3v2Frame3("TT2 ", 0, Text8("Title")))).Title, "");
  EXPECT_EQ(LoadedFrom(FileWithFrames(ID3v2Frame3("tit2", 0, Text8("Title")))).Title, "");
}

struct WalkCase {
  const char* Name;
  ByteVector Frames;
  ByteString Title;
  ByteString Artist;
};

TEST(ID3v2, FrameWalk) {
  // Placed behind the frame under test, this one shows whether the walk got past it.
  const ByteVector Artist = ID3v2Frame3("TPE1", 0, Text8("Seen"));
  // A frame that is skipped or has an encoding not taken leaves the earlier text alone, while one
  // of size 0 clears it, so that TIT1 can stand in. The walk ends at anything that does not look
  // like an id, which includes an extended header, since that begins with zero bytes. In the last
  // case the data is 600 bytes: the first 500 give the encoding byte and 499 letters, but the walk
  // moves on by all 600 and reaches the artist.
  const auto Cases = std::to_array<WalkCase>({
      {"plain frames", Join({ID3v2Frame3("TIT2", 0, Text8("Song")), Artist}), "Song", "Seen"},
      {"flag 0x80 of the second flags byte skips the frame",
       Join({ID3v2Frame3("TIT2", 0x80, Text8("Hidden")), Artist}), "", "Seen"},
      {"other flags do not", Join({ID3v2Frame3("TIT2", 0x7F, Text8("Song")), Artist}), "Song",
       "Seen"},
      {"skipped frame keeps the earlier one",
       Join({ID3v2Frame3("TIT2", 0, Text8("First")), ID3v2Frame3("TIT2", 0x80, Text8("Second"))}),
       "First", ""},
      {"later frame wins",
       Join({ID3v2Frame3("TIT2", 0, Text8("First")), ID3v2Frame3("TIT2", 0, Text8("Second"))}),
       "Second", ""},
      {"encodings 2 and 3 are not taken",
       Join({ID3v2Frame3("TIT2", 0, Text8("First")), ID3v2Frame3("TIT2", 0, ToBytes("\2Two")),
             ID3v2Frame3("TPE1", 0, ToBytes("\3Three"))}),
       "First", ""},
      {"size 0 empties the slot",
       Join({ID3v2Frame3("TIT2", 0, Text8("First")), ID3v2Frame3("TIT2", 0, {}),
             ID3v2Frame3("TIT1", 0, Text8("Group"))}),
       "Group", ""},
      {"unknown ids are passed over",
       Join({ID3v2Frame3("PRIV", 0, ToBytes("TIT2 whatever\0\0"sv)),
             ID3v2Frame3("TIT2", 0, Text8("Song"))}),
       "Song", ""},
      {"zero bytes end the walk",
       Join({ID3v2Frame3("TIT2", 0, Text8("Song")), ByteVector(4, 0), Artist}), "Song", ""},
      {"a lower-case id ends the walk",
       Join({ID3v2Frame3("tit2", 0, Text8("x")), ID3v2Frame3("TIT2", 0, Text8("Song"))}), "", ""},
      {"an extended header ends the walk",
       Join({ByteVector{0, 0, 0, 6, 0, 0, 0, 0, 0, 0}, ID3v2Frame3("TIT2", 0, Text8("Song"))}), "",
       ""},
      {"a frame past 500 bytes: its start only, the walk goes on",
       Join({ID3v2Frame3("TIT2", 0, Text8(std::string(599, 'A'))), Artist}), std::string(499, 'A'),
       "Seen"},
  });
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TID3v2 Tag = LoadedFrom(FileWithFrames(Case.Frames));
    EXPECT_EQ(Tag.Title, Case.Title);
    EXPECT_EQ(Tag.Artist, Case.Artist);
  }
}

TEST(ID3v2, Version4FrameSizeIsPlainBigEndian) {
  // 200 data bytes are written as 00 00 01 48, which the reader takes for 328.
  ByteVector TitleData = Text16(u"Long");
  // The zeros end the 16-bit text early. The reader takes 328 bytes as title data, and the album
  // frame's bytes among them would otherwise run into the title.
  TitleData.resize(200, 0);
  const ByteVector Long = ID3v2Frame4("TIT2", 0, TitleData);
  // Written with seven bits to a byte, 200 is 1 * 128 + 72. Read as plain big-endian, the same
  // bytes are 1 * 256 + 72 = 328.
  ASSERT_EQ(ByteVector(Long.begin() + 4, Long.begin() + 8), (ByteVector{0, 0, 1, 0x48}));
  const ByteVector Album = ID3v2Frame4("TALB", 0, Text8("Hidden"));
  // The gap is the difference, 328 - 200 = 128 bytes, so the artist frame begins exactly where the
  // reader lands. The album frame inside the gap is stepped over unseen.
  const ByteVector Gap = Join({Album, ByteVector(128 - Album.size(), 0)});
  const TID3v2 Tag =
      LoadedFrom(FileWithFrames(Join({Long, Gap, ID3v2Frame4("TPE1", 0, Text8("Seen"))}), 4));
  EXPECT_EQ(Tag.Title, "Long");
  EXPECT_EQ(Tag.Album, "");
  EXPECT_EQ(Tag.Artist, "Seen");
}

TEST(ID3v2, FrameRunningPastTheTagIsReadThenTheWalkStops) {
  const ByteVector Title = ID3v2Frame3("TIT2", 0, Text8("Long title past the tag"));
  // The tag ends 5 bytes into the title's data; the artist frame lies outside.
  const ByteVector File = Join({ID3v2Header(3, 0, test::SyncsafeBytes(15)), Title,
                                ID3v2Frame3("TPE1", 0, Text8("Outside")), Audio(100)});
  const TID3v2 Tag = LoadedFrom(File);
  // 10 + 15. The title's data begins at byte 20, so the tag ends 5 bytes into it; the data is
  // still read in full, and the artist frame at byte 44 is beyond the end.
  EXPECT_EQ(Tag.Size, 25);
  EXPECT_EQ(Tag.Title, "Long title past the tag");
  EXPECT_EQ(Tag.Artist, "");
}

TEST(ID3v2, FrameRunningPastTheFileKeepsWhatIsThere) {
  ByteVector Frame = ID3v2Frame3("TIT2", 0, Text8("Cut"));
  // Byte 7 is the lowest byte of the frame's size; four data bytes are really there.
  Frame[7] = 200; // claims 200 data bytes
  // The tag's size is taken from the true frame length, so the tag fits the file and is walked;
  // the frame's claim alone is too large.
  const ByteVector File = Join({ID3v2Header(3, 0, test::SyncsafeBytes(Frame.size())), Frame});
  const TID3v2 Tag = LoadedFrom(File);
  EXPECT_EQ(Tag.Size, static_cast<std::int32_t>(File.size()));
  EXPECT_EQ(Tag.Title, "Cut");
}

struct TextCase {
  const char* Name;
  ByteVector Data;
  ByteString Text;
};

TEST(ID3v2, TextRule) {
  // 249 whole units without a mark, then the 500th byte, which is left over.
  ByteVector OddTail{1};
  for (int I = 0; I < 249; ++I)
    OddTail.insert(OddTail.end(), {'A', 0});
  // 1 + 249 * 2 + 1 = 500 bytes. The odd byte has to be the 500th: in shorter data the zero fill
  // would complete it to a character.
  OddTail.push_back('Z');
  // 16-bit units are read as little-endian whatever the mark says. After the big-endian mark, 'H'
  // becomes 0x4800 and 'i' 0x6900; neither has an 8-bit form, nor has the swapped mark, hence
  // three question marks. U+20AC does have one, 0x80, while U+4E2D becomes a question mark.
  // Trimming follows the narrowing and also takes control characters such as U+0001.
  const auto Cases = std::to_array<TextCase>({
      {"8-bit, trimmed at both ends", Text8("  Text \t\0\0"sv), "Text"},
      {"8-bit keeps inner zero bytes and high bytes", Text8("A\0B\xE9"sv),
       ByteString("A\0B\xE9", 4)},
      {"8-bit taken byte for byte", Text8("\x80\xFF"), "\x80\xFF"},
      {"8-bit of one byte", Text8("x"), "x"},
      {"16-bit Hi", ByteVector{1, 0xFF, 0xFE, 'H', 0, 'i', 0, 0, 0}, "Hi"},
      {"16-bit ends at the first zero unit", Join({Text16(u"Hi"), ByteVector{0, 0}, Text16(u"No")}),
       "Hi"},
      {"16-bit without a mark", ByteVector{1, 'O', 0, 'k', 0}, "Ok"},
      {"16-bit drops U+00FF", Text16(u"A\u00FFB"), "AB"},
      {"16-bit narrows each unit", Text16(u"\u00E9\u20AC\u4E2D"), "\xE9\x80?"},
      {"16-bit big-endian mark swaps every unit", ByteVector{1, 0xFE, 0xFF, 0, 'H', 0, 'i'}, "???"},
      {"16-bit trimmed after narrowing", Text16(u" \tHi \u0001"), "Hi"},
      {"16-bit leaves an odd last byte", OddTail, std::string(249, 'A')},
  });
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Longer data would be cut by the reader, and the case would then test the cut instead of the
    // text rule.
    ASSERT_LE(Case.Data.size(), 500u);
    EXPECT_EQ(TitleOf(Case.Data), Case.Text);
  }
}

TEST(ID3v2, TrackRule) {
  // The part before the first slash is read as a signed 32-bit number, with $ or 0x for
  // hexadecimal, and the low 16 bits are kept: 70000 - 65536 = 4464, and -1 becomes 65535. Text
  // that is not wholly a number gives 0, so the blank in "3 /12" and the letter in "4a" both spoil
  // it, as does 2147483648, which is one too large.
  const auto Cases = std::to_array<std::pair<const char*, int>>({
      {"3/12", 3},
      {"07", 7},
      {"", 0},
      {"3 /12", 0},
      {"70000", 4464},
      {"-1", 65535},
      {"$1F", 31},
      {"0x10/20", 16},
      {"1/2/3", 1},
      {"2147483648", 0},
      {"/5", 0},
      {"4a", 0},
  });
  for (const auto& [Text, Track] : Cases) {
    SCOPED_TRACE(Text);
    const TID3v2 Tag = LoadedFrom(FileWithFrames(ID3v2Frame3("TRCK", 0, Text8(Text))));
    EXPECT_EQ(Tag.Track, Track);
    // The text stays as stored, even when no number comes of it.
    EXPECT_EQ(Tag.TrackText, Text);
  }
}

TEST(ID3v2, YearRule) {
  const auto Year = [](const ByteVector& Frames) {
    return LoadedFrom(FileWithFrames(Frames)).Year;
  };
  // Just the date from TDRC is cut to four characters; a TYER text is taken whole, as "19999"
  // shows. When both are present, TYER wins.
  EXPECT_EQ(Year(ID3v2Frame3("TDRC", 0, Text8("2004-05-06"))), "2004");
  EXPECT_EQ(Year(ID3v2Frame3("TDRC", 0, Text8("99"))), "99");
  EXPECT_EQ(Year(ID3v2Frame3("TYER", 0, Text8("19999"))), "19999");
  EXPECT_EQ(
      Year(Join({ID3v2Frame3("TYER", 0, Text8("1999")), ID3v2Frame3("TDRC", 0, Text8("2004"))})),
      "1999");
}

TEST(ID3v2, GenreRule) {
  // The genre is what follows the last closing bracket. "(17)" therefore gives nothing, "Hard Rock
  // (Live)" loses its name, and a number is never turned into a genre name here.
  const auto Cases = std::to_array<std::pair<const char*, const char*>>({
      {"(17)Rock", "Rock"},
      {"(17)", ""},
      {"Rock", "Rock"},
      {"Hard Rock (Live)", ""},
      {"(17)(18)Techno", "Techno"},
      {"17", "17"},
  });
  for (const auto& [Text, Genre] : Cases) {
    SCOPED_TRACE(Text);
    EXPECT_EQ(LoadedFrom(FileWithFrames(ID3v2Frame3("TCON", 0, Text8(Text)))).Genre, Genre);
  }
}

struct DescribedCase {
  const char* Name;
  const char* Id;
  ByteVector Data;
  ByteString Text;
};

TEST(ID3v2, DescribedTextRule) {
  // Comments carry three bytes of language code after the encoding byte; links do not.
  const ByteVector Eng = ToBytes("eng");
  // Odd: "Q", then 'A' 0 pairs; the zero bytes never begin a whole two-byte character.
  ByteVector NoWideSeparator = Join({ByteVector{1}, Eng, ToBytes("Q")});
  for (int I = 0; I < 247; ++I)
    NoWideSeparator.insert(NoWideSeparator.end(), {'A', 0});
  // The total is 1 + 3 + 1 + 494 + 1 = 500 bytes. Behind the language code the pairs are 'Q' 'A',
  // then 0 'A' and so on, ending in 0 'Z', so no pair is zero. Removing one byte brings each 'A'
  // together with its own zero: 247 letters, and the 'Z' is left over.
  NoWideSeparator.push_back('Z');
  // The cases without a separator must fill all 500 bytes, because the zero fill after shorter
  // data would itself act as one. In the case with description A, zeros begin right after the
  // letter, but the first of them is its high byte. Splitting there would shift the text by one
  // byte, so the search has to go in steps of two.
  const auto Cases = std::to_array<DescribedCase>({
      {"8-bit with description", "COMM", Join({ByteVector{0}, Eng, ToBytes("abc\0Fine"sv)}),
       "Fine"},
      {"8-bit with empty description", "COMM", Join({ByteVector{0}, Eng, ToBytes("\0Fine"sv)}),
       "Fine"},
      {"16-bit with empty description", "COMM",
       Join({ByteVector{1}, Eng, ByteVector{0xFF, 0xFE, 0, 0, 0xFF, 0xFE, 'H', 0, 'i', 0}}), "Hi"},
      {"16-bit description A: only a whole zero character separates", "COMM",
       Join({ByteVector{1}, Eng, ByteVector{0xFF, 0xFE, 'A', 0, 0, 0, 0xFF, 0xFE, 'H', 0, 'i', 0}}),
       "Hi"},
      {"8-bit without separator: nothing removed", "COMM",
       Join({ByteVector{0}, Eng, ByteVector(496, 'x')}), std::string(496, 'x')},
      {"16-bit without separator: one byte removed", "COMM", NoWideSeparator,
       std::string(247, 'A')},
      {"link has no language code", "WXXX", Join({ByteVector{0}, ToBytes("site\0http://x"sv)}),
       "http://x"},
      {"16-bit link", "WXXX",
       Join({ByteVector{1}, ByteVector{'d', 0, 0, 0, 'u', 0, 'r', 0, 'l', 0}}), "url"},
  });
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ASSERT_LE(Case.Data.size(), 500u);
    const TID3v2 Tag = LoadedFrom(FileWithFrames(ID3v2Frame3(Case.Id, 0, Case.Data)));
    // The id decides which field the frame's text lands in.
    EXPECT_EQ(std::string_view(Case.Id) == "COMM" ? Tag.Comment : Tag.Link, Case.Text);
  }
}

// Every rule reads a slot as the frame's first 500 data bytes, those the file gave and zero
// bytes after them: a frame must give what a frame of those 500 bytes, its zeros written out,
// gives, whether it is shorter, cut by the end of the file, or longer. Each body goes to a text,
// a genre, a track, a comment and a link, and to two frames of the same id in turn.
TEST(ID3v2, FrameDataCountsAsItsFirst500BytesZeroFilled) {
  const ByteVector Eng = ToBytes("eng");
  // Gives 1 + 2 * Units bytes, so 249 units make 499, one short of the limit.
  const auto Wide = [](std::size_t Units, std::uint8_t Low) {
    ByteVector Data{1};
    for (std::size_t I = 0; I < Units; ++I)
      Data.insert(Data.end(), {Low, 0});
    return Data;
  };
  // The bodies concentrate on the places where the fill matters: data that stops inside a language
  // code, a two-byte character or a terminator, and lengths around 500. In the last one, 1 + 3 + 1
  // + 495 = 500 bytes come before the two zeros. A reader that looked beyond the limit would find
  // a separator there and give "y" as the comment.
  const auto Bodies = std::to_array<std::pair<const char*, ByteVector>>({
      {"empty", {}},
      {"encoding byte 0 alone", {0}},
      {"encoding byte 1 alone", {1}},
      {"8-bit text", Text8("Song")},
      {"8-bit text with zeros inside", Text8("A\0\0B"sv)},
      {"16-bit, odd length", {1, 'O', 0, 'k'}},
      {"16-bit, one byte", {1, 'A'}},
      {"16-bit ending in a zero low byte", {1, 'A', 0, 0}},
      {"16-bit with a zero unit inside", Join({Text16(u"Hi"), ByteVector{0, 0}, Text16(u"No")})},
      {"language code cut", {0, 'e', 'n'}},
      {"language code only", Join({ByteVector{0}, Eng})},
      {"8-bit description without terminator", Join({ByteVector{0}, Eng, ToBytes("abc")})},
      {"16-bit description without terminator", Join({ByteVector{1}, Eng, ByteVector{'A', 0}})},
      {"16-bit description of odd length", Join({ByteVector{1}, Eng, ByteVector{'A', 0, 'B'}})},
      {"16-bit terminator cut after its first byte",
       Join({ByteVector{1}, Eng, ByteVector{'A', 0, 0}})},
      {"16-bit link, odd length", {1, 'd', 0, 0, 0, 'u'}},
      {"genre and track", Text8("(17)12/3")},
      {"499 bytes", Text8(std::string(498, 'a'))},
      {"500 bytes", Text8(std::string(499, 'a'))},
      {"501 bytes", Text8(std::string(500, 'a'))},
      {"16-bit, 499 bytes", Wide(249, 'w')},
      {"16-bit, 500 bytes", Join({Wide(249, 'w'), ByteVector{'z'}})},
      {"16-bit, 600 bytes", Join({Wide(249, 'w'), ByteVector(101, 'z')})},
      {"16-bit comment, terminator at the 500th byte",
       Join({ByteVector{1}, Eng, ByteVector{'Q'}, Wide(247, 'x'), ByteVector{0, 0, 'y', 0}})},
  });
  // Builds the reference form of a body: cut at 500 bytes, or filled up to 500 with zeros.
  const auto Padded = [](const ByteVector& Data) {
    ByteVector Slot(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(
                                                     std::min<std::size_t>(Data.size(), 500)));
    Slot.resize(500);
    return Slot;
  };
  // Compares the texts and the track but not Size, which differs because the frames compared have
  // different lengths.
  const auto ExpectSameResults = [](const TID3v2& Tag, const TID3v2& Expected) {
    const auto Texts = [](const TID3v2& T) {
      return std::vector<ByteString>{
          T.Title,    T.Artist,  T.Album,     T.TrackText, T.Year, T.Genre,        T.Comment,
          T.Composer, T.Encoder, T.Copyright, T.Language,  T.Link, T.AudioSizeText};
    };
    EXPECT_EQ(Texts(Tag), Texts(Expected));
    EXPECT_EQ(Tag.Track, Expected.Track);
  };
  for (const auto& [Name, Body] : Bodies) {
    // One id for each rule: plain text, genre, track, comment and link.
    for (const char* Id : {"TIT2", "TCON", "TRCK", "COMM", "WXXX"}) {
      SCOPED_TRACE(testing::Message() << Name << ", " << Id);
      // A size frame first: the results derived after the body's must still come.
      const ByteVector Before = ID3v2Frame3("TSIZ", 0, Text8("1234"));
      const TID3v2 Expected =
          LoadedFrom(FileWithFrames(Join({Before, ID3v2Frame3(Id, 0, Padded(Body))})));
      // Makes sure that the reference itself was read past its first frame, so that two empty
      // results cannot pass as equal.
      ASSERT_EQ(Expected.AudioSizeText, "1234");
      // First the body at its real length. In the comparison after it, an earlier frame of 600
      // letters comes first; any of them left in the slot behind a shorter body would change the
      // result.
      ExpectSameResults(LoadedFrom(FileWithFrames(Join({Before, ID3v2Frame3(Id, 0, Body)}))),
                        Expected);
      // The same id again: the later frame's bytes alone count, also when it is the shorter.
      ExpectSameResults(
          LoadedFrom(FileWithFrames(Join({Before, ID3v2Frame3(Id, 0, Text8(std::string(600, 'e'))),
                                          ID3v2Frame3(Id, 0, Body)}))),
          Expected);
      // Cut by the end of the file: the frame claims 500 bytes, the file ends after the body.
      if (Body.size() < 500) {
        ByteVector Frames = Join({Before, ID3v2Frame3(Id, 0, Padded(Body))});
        // Keeps the frame's 10-byte header, whose size field still says 500, and drops the
        // filled-in zeros.
        Frames.resize(Before.size() + 10 + Body.size());
        // The tag's size is that of the cut frames, so it still fits the file and the walk begins.
        // No audio follows, which leaves the missing data bytes beyond the end of the file.
        ExpectSameResults(
            LoadedFrom(Join({ID3v2Header(3, 0, test::SyncsafeBytes(Frames.size())), Frames})),
            Expected);
      }
    }
  }
}

// A file past 4 GiB: the tag is measured against its whole size, not the low 32 bits of it.
TEST(ID3v2, TagFitsAFileOfMoreThan4GiB) {
  const test::TempDir Dir;
  // The size field gives 7 * 128 + 104 = 1000, and 1010 with the header.
  const auto Path = Dir.Write("big.mp3", ID3v2Header(3, 0, {0, 0, 0x07, 0x68}));
  // Grows the 10-byte file with zeros. The low 32 bits of the new length are 100, so a reader that
  // kept just those would find 1010 too large and report a size of 0.
  std::filesystem::resize_file(Path, (std::uintmax_t{1} << 32) + 100);
  TID3v2 Tag;
  ASSERT_TRUE(Tag.LoadFromFile(test::Wide(Path)));
  EXPECT_EQ(Tag.Size, 1010);
}

} // namespace
} // namespace padprobe
