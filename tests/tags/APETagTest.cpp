/*
 * Checks how TAPETag finds and reads an APE tag, using file images that are joined in memory from
 * audio bytes, items, footers and ID3v1 tags. Most tests pass an image through LoadedFrom, which
 * expects the load to succeed, and then compare the fields of the returned tag. A load that
 * succeeds and a tag that is found are separate results: a long enough file without a tag loads
 * with Exists false, while a file too short for a footer fails to load.
 */
#include "tags/APETag.h"

#include "tests/support/ReaderStates.h"
#include "tests/support/TagFixtures.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace padprobe {
namespace {

using test::APEFooter;
using test::APEItem;
using test::APETag;
using test::Audio;
using test::ByteVector;
using test::ExpectResetState;
using test::ID3v1Tag;
using test::Join;
using test::Lyrics3Tag;
using namespace std::string_literals;
using namespace std::string_view_literals;

TAPETag LoadedFrom(const ByteVector& File) {
  TAPETag Tag;
  // A failed load is reported here but does not stop the test, so the caller still gets the tag
  // and goes on to its own checks.
  EXPECT_TRUE(test::LoadBytes(Tag, File));
  return Tag;
}

const ByteVector TwoItems = APETag({APEItem("Title", "Hi there"), APEItem("Album", "Test")});

TEST(APETag, NoRoomForAFooterFails) {
  const ByteVector Footer = APEFooter(2000, 32, 0);
  // The last Length bytes of the footer form the whole file. Even the complete 32 bytes fail,
  // because at least one byte must stand before the footer.
  for (std::size_t Length = 0; Length <= 32; ++Length) {
    SCOPED_TRACE(Length);
    TAPETag Tag;
    EXPECT_FALSE(
        test::LoadBytes(Tag, ByteVector(Footer.end() - static_cast<long>(Length), Footer.end())));
    ExpectResetState(Tag);
  }
  // In front of an ID3v1 tag the footer needs a byte before it too: 129 to 160 bytes fail.
  const ByteVector ID3v1 = ID3v1Tag({.Title = "T"});
  // 129 is 128 bytes of ID3v1 and one byte of footer; 160 is the ID3v1 tag and the complete footer
  // with nothing before it.
  for (std::size_t Length = 129; Length <= 160; ++Length) {
    SCOPED_TRACE(Length);
    TAPETag Tag;
    const ByteVector File =
        Join({ByteVector(Footer.end() - static_cast<long>(Length - 128), Footer.end()), ID3v1});
    EXPECT_FALSE(test::LoadBytes(Tag, File));
  }
  // One audio byte in front is enough: files of 33 and 161 bytes load, and the footer is found.
  EXPECT_TRUE(LoadedFrom(Join({Audio(1), Footer})).Exists);
  EXPECT_TRUE(LoadedFrom(Join({Audio(1), Footer, ID3v1})).Exists);
}

struct PlaceCase {
  const char* Name;
  ByteVector File;
  bool Exists;
};

TEST(APETag, FooterEndsWhereTheID3v1TagBeginsOrTheFileEnds) {
  ByteVector TagAtStart = ID3v1Tag({.Title = "T"});
  // A file of exactly 128 bytes is not taken for an ID3v1 tag.
  const ByteVector Footer = APEFooter(2000, 32, 0);
  // The footer takes bytes 96 to 127 of an image that still begins with TAG. Were the image taken
  // for an ID3v1 tag, the reader would look in front of it and miss this footer.
  std::copy(Footer.begin(), Footer.end(), TagAtStart.end() - 32);
  const auto Cases = std::to_array<PlaceCase>({
      {"at the end", Join({Audio(300), TwoItems}), true},
      {"in front of an ID3v1 tag", Join({Audio(300), TwoItems, ID3v1Tag({})}), true},
      {"the whole file bar one byte", Join({Audio(1), TwoItems}), true},
      {"Lyrics3 between APE and ID3v1",
       Join({Audio(300), TwoItems, Lyrics3Tag({{"IND", "00"}}), ID3v1Tag({})}), false},
      {"one byte between APE and ID3v1", Join({Audio(300), TwoItems, Audio(1), ID3v1Tag({})}),
       false},
      {"128 bytes beginning with TAG", TagAtStart, true},
      {"neither tag", Audio(5000), false},
  });
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TAPETag Tag = LoadedFrom(Case.File);
    EXPECT_EQ(Tag.Exists, Case.Exists);
    // Missing the tag is no failure: the load has succeeded, and size and fields stay empty.
    if (!Case.Exists) {
      EXPECT_EQ(Tag.Size, 0);
      EXPECT_TRUE(Tag.Fields.empty());
    }
  }
  // The id compares case and all.
  ByteVector LowerCase = Join({Audio(10), TwoItems});
  // 32 bytes before the end is the first letter of the footer's id.
  LowerCase[LowerCase.size() - 32] = 'a';
  EXPECT_FALSE(LoadedFrom(LowerCase).Exists);
}

TEST(APETag, ReadsItemsInFrontOfAnID3v1Tag) {
  const ByteVector Items = Join({APEItem("Title", "Hi there"), APEItem("Album", "Test")});
  ASSERT_EQ(Items.size(), 40u);
  const ByteVector File =
      Join({Audio(400), APETag({APEItem("Title", "Hi there"), APEItem("Album", "Test")}, true),
            ID3v1Tag({.Title = "Other"})});
  const TAPETag Tag = LoadedFrom(File);
  EXPECT_TRUE(Tag.Exists);
  EXPECT_EQ(Tag.Version, 2000u);
  // 40 bytes of items and 32 of footer.
  EXPECT_EQ(Tag.Size, 72);
  ASSERT_EQ(Tag.Fields.size(), 2u);
  EXPECT_EQ(Tag.Fields[0].Name, "Title");
  EXPECT_EQ(Tag.Fields[0].Value, "Hi there");
  EXPECT_EQ(Tag.Fields[1].Name, "Album");
  EXPECT_EQ(Tag.Fields[1].Value, "Test");
}

TEST(APETag, VersionAndSizeAsStored) {
  const TAPETag V1 = LoadedFrom(Join({Audio(100), APETag({APEItem("K", "V")}, false, 1000)}));
  EXPECT_EQ(V1.Version, 1000u);
  ASSERT_EQ(V1.Fields.size(), 1u);
  const TAPETag Odd = LoadedFrom(Join({Audio(100), APEFooter(0xFFFFFFFF, 0xFFFFFFF0, 1)}));
  EXPECT_TRUE(Odd.Exists);
  EXPECT_EQ(Odd.Version, 0xFFFFFFFFu);
  // 0xFFFFFFF0 is read as a signed 32-bit number, 0xFFFFFFFF - 15 becoming -16. Counted back from
  // the footer's end, the items would begin 16 bytes beyond it, so none is read.
  EXPECT_EQ(Odd.Size, -16);
  EXPECT_TRUE(Odd.Fields.empty());
  // Reaching back past the start of the file: found, but no item is read.
  for (const ByteVector& Behind : {ByteVector{}, ID3v1Tag({.Title = "Not an item"})}) {
    // The footer ends at byte 132, so a size of 1000 puts the first item at -868. An ID3v1 tag
    // behind it does not change that.
    const TAPETag Far = LoadedFrom(Join({Audio(100), APEFooter(2000, 1000, 3), Behind}));
    EXPECT_TRUE(Far.Exists);
    EXPECT_EQ(Far.Size, 1000);
    EXPECT_TRUE(Far.Fields.empty());
  }
}

TEST(APETag, ItemValues) {
  struct Case {
    const char* Name;
    std::string_view Key;
    std::string_view Value;
    ByteString WantKey;
    ByteString WantValue;
  };
  // Three letters show where the cut falls: 250 bytes keep all of a and b and nothing of c.
  const std::string Long = std::string(200, 'a') + std::string(50, 'b') + std::string(50, 'c');
  const std::string LongKey(300, 'k');
  // Values are string views because some hold zero bytes, at which a plain C string would end.
  // Trimming takes zero, control and blank bytes from both ends but leaves those inside, so
  // "Rock\0Pop" stays whole. Bytes from 0x80 up must not count as blanks, though they are negative
  // where char is signed.
  const auto Cases = std::to_array<Case>({
      {"plain", "Artist", "Someone", "Artist", "Someone"},
      {"300 bytes give the first 250", "Long", Long, "Long", Long.substr(0, 250)},
      {"blanks around key and value", " Key  ", "  Value \t", "Key", "Value"},
      {"list value keeps its zero separators", "Genre", "Rock\0Pop"sv, "Genre", "Rock\0Pop"s},
      {"trailing zero and control bytes go", "Zeros", "\0 v\0\x01 \0"sv, "Zeros", "v"},
      {"a value of blanks and zeros is empty", "Blank", " \0\0 "sv, "Blank", ""},
      {"empty value", "Empty", "", "Empty", ""},
      {"empty key", "", "x", "", "x"},
      {"high bytes are no blanks", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "\xC3\xA9t\xC3\xA9",
       "\xE2\x82\xAC"},
      {"a key keeps at most 255 bytes", LongKey, "v", LongKey.substr(0, 255), "v"},
  });
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TAPETag Tag = LoadedFrom(Join(
        {Audio(100), APETag({APEItem(C.Key, C.Value, 1), APEItem("Next", "ok")}), ID3v1Tag({})}));
    ASSERT_EQ(Tag.Fields.size(), 2u);
    EXPECT_EQ(Tag.Fields[0].Name, C.WantKey);
    EXPECT_EQ(Tag.Fields[0].Value, C.WantValue);
    // The item behind the tested one shows that the reader steps over the whole stored key and
    // value, even where it keeps just 255 or 250 bytes of them.
    EXPECT_EQ(Tag.Fields[1].Name, "Next");
    EXPECT_EQ(Tag.Fields[1].Value, "ok");
  }
}

struct CountCase {
  const char* Name;
  std::uint32_t Count;
  std::size_t Fields;
};

// A count beyond the items takes the footer's bytes for further items, but only while they
// begin inside the file.
TEST(APETag, ItemCountIsBoundedByTheFile) {
  const ByteVector Items = Join({APEItem("Title", "Hi there"), APEItem("Album", "Test")});
  const auto TagSize = static_cast<std::uint32_t>(Items.size() + 32);
  // The third item is the footer itself. Its first four bytes, "APET", are taken for a value size
  // of 0x54455041, so a fourth item would begin far past the end and the walk stops at 3, whatever
  // the count says. Counts from 2^31 up are negative as signed numbers and give no items.
  const auto Cases = std::to_array<CountCase>({
      {"count 0", 0, 0},
      {"count 1", 1, 1},
      {"count 2", 2, 2},
      {"count 3 reads the footer as an item", 3, 3},
      {"count 100000", 100000, 3},
      {"count 2^31 - 1", 0x7FFFFFFF, 3},
      {"count 2^31 is negative", 0x80000000, 0},
      {"count 2^32 - 1 is negative", 0xFFFFFFFF, 0},
  });
  for (const bool WithID3v1 : {false, true}) {
    for (const auto& Case : Cases) {
      SCOPED_TRACE(std::string(Case.Name) + (WithID3v1 ? ", ID3v1" : ""));
      const ByteVector File = Join({Audio(20), Items, APEFooter(2000, TagSize, Case.Count),
                                    WithID3v1 ? ID3v1Tag({}) : ByteVector{}});
      const TAPETag Tag = LoadedFrom(File);
      EXPECT_TRUE(Tag.Exists);
      ASSERT_EQ(Tag.Fields.size(), Case.Fields);
      if (Case.Fields >= 2) {
        EXPECT_EQ(Tag.Fields[0].Name, "Title");
        EXPECT_EQ(Tag.Fields[1].Value, "Test");
      }
    }
  }
}

// A damaged tag of tiny items costs a bounded amount of memory, however large the file.
TEST(APETag, ItemsStopAtAFixedCount) {
  // Nine zero bytes make the smallest item: four of size, four of flags and the zero that ends an
  // empty key. The file has room for 70000 of them and the count allows more, so the reader's own
  // limit of 65536 is what stops it.
  const ByteVector File = Join({Audio(10), ByteVector(std::size_t{9} * 70000, 0),
                                APEFooter(2000, 9 * 70000 + 32, 0x7FFFFFFF)});
  EXPECT_EQ(LoadedFrom(File).Fields.size(), 65536u);
}

TEST(APETag, ManyItems) {
  ByteVector Items;
  for (int I = 0; I < 1000; ++I)
    Items = Join({Items, APEItem("Key" + std::to_string(I), std::to_string(I * 7))});
  const ByteVector File = Join(
      {Audio(10), Items, APEFooter(2000, static_cast<std::uint32_t>(Items.size() + 32), 1000)});
  const TAPETag Tag = LoadedFrom(File);
  ASSERT_EQ(Tag.Fields.size(), 1000u);
  EXPECT_EQ(Tag.Fields[0].Name, "Key0");
  EXPECT_EQ(Tag.Fields[999].Name, "Key999");
  // 999 * 7; the last item also shows that file order is kept.
  EXPECT_EQ(Tag.Fields[999].Value, "6993");
}

TEST(APETag, ItemsEndAtTheEndOfTheFile) {
  // The second item's value covers the footer, so a third would begin at the end of the file.
  ByteVector Last = APEItem("Cover", "");
  // The low byte of the value size, stored little-endian. 32 is exactly the length of the footer
  // that follows the empty value.
  Last[0] = 32;
  const ByteVector Items = Join({APEItem("Title", "Hi"), Last});
  const ByteVector File =
      Join({Audio(20), Items, APEFooter(2000, static_cast<std::uint32_t>(Items.size() + 32), 5)});
  const TAPETag Tag = LoadedFrom(File);
  ASSERT_EQ(Tag.Fields.size(), 2u);
  EXPECT_EQ(Tag.Fields[1].Name, "Cover");
  // The rest of the value is the footer's binary numbers, so the comparison stops after its id.
  EXPECT_TRUE(Tag.Fields[1].Value.starts_with("APETAGEX"));

  // Items begin 16 bytes before the end; the key runs into the end of the file.
  const TAPETag Cut = LoadedFrom(Join({Audio(100), APEFooter(2000, 16, 1, 5, "ABCDWXYZ")}));
  // The footer's last 16 bytes serve as the item: its count of 1 as the value size, the next four
  // bytes as the flags, and the eight letters as a key with no zero behind it. Nothing is left for
  // the value, which comes out empty.
  ASSERT_EQ(Cut.Fields.size(), 1u);
  EXPECT_EQ(Cut.Fields[0].Name, "ABCDWXYZ");
  EXPECT_EQ(Cut.Fields[0].Value, "");
}

} // namespace
} // namespace padprobe
