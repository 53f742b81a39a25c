/*
 * Checks with gtest that a tag reader holds nothing from a tag. ExpectResetState is overloaded on
 * the reader's type, and the two ID3 forms go through the pointers TextFields gives, so a text
 * field left out of that list goes unchecked. The checks are EXPECTs, so one run shows all the
 * fields that differ.
 */
#pragma once
// The reset state of each tag reader, as the tests expect it.

#include "console/Bytes.h"
#include "tags/APETag.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2.h"

#include <array>

#include <gtest/gtest.h>

namespace padprobe::test {

// Every text field of a reader.
inline std::array<const ByteString*, 12> TextFields(const TID3v1& Tag) {
  // The pointers lead into Tag, so it must outlive the array.
  return {&Tag.Title,           &Tag.Artist,         &Tag.Album,         &Tag.Year,
          &Tag.Comment,         &Tag.ExtendedArtist, &Tag.ExtendedAlbum, &Tag.ExtendedTitle,
          &Tag.ExtendedComment, &Tag.Images,         &Tag.Author,        &Tag.Lyrics};
}
inline std::array<const ByteString*, 13> TextFields(const TID3v2& Tag) {
  return {&Tag.Title,    &Tag.Artist,  &Tag.Album,        &Tag.TrackText, &Tag.Year,
          &Tag.Genre,    &Tag.Comment, &Tag.Composer,     &Tag.Encoder,   &Tag.Copyright,
          &Tag.Language, &Tag.Link,    &Tag.AudioSizeText};
}

inline void ExpectResetState(const TID3v1& Tag) {
  EXPECT_FALSE(Tag.Exists);
  EXPECT_EQ(Tag.TagVersion, 1);
  EXPECT_EQ(Tag.Track, 0);
  // Zero is a genre of its own in ID3v1 (Blues), so 255 stands for none.
  EXPECT_EQ(Tag.Genre, 255);
  EXPECT_FALSE(Tag.HasLyrics3);
  EXPECT_EQ(Tag.Lyrics3Length, 0);
  EXPECT_EQ(Tag.Lyrics3Size(), 0);
  EXPECT_EQ(Tag.Size(), 0);
  for (const ByteString* Text : TextFields(Tag))
    EXPECT_EQ(*Text, "");
}

// Leaves Exists, Version and Size alone, so it also fits a tag whose header was read but gave no
// texts.
inline void ExpectNoTexts(const TID3v2& Tag) {
  for (const ByteString* Text : TextFields(Tag))
    EXPECT_EQ(*Text, "");
  EXPECT_EQ(Tag.Track, 0);
}

inline void ExpectResetState(const TID3v2& Tag) {
  EXPECT_FALSE(Tag.Exists);
  EXPECT_EQ(Tag.Version, 0);
  EXPECT_EQ(Tag.Size, 0);
  ExpectNoTexts(Tag);
}

inline void ExpectResetState(const TAPETag& Tag) {
  EXPECT_TRUE(Tag.Fields.empty());
  EXPECT_FALSE(Tag.Exists);
  EXPECT_EQ(Tag.Version, 0u);
  EXPECT_EQ(Tag.Size, 0);
}

} // namespace padprobe::test
