#include "console/LongPath.h"

#include "console/NativeNames.h"

#include <gtest/gtest.h>

namespace padprobe {
namespace {

struct Case {
  std::u16string In, Out;
};

void ExpectConversions(std::initializer_list<Case> Cases) {
  for (const auto& C : Cases) {
    SCOPED_TRACE(NativeFromWide(C.In));
    EXPECT_EQ(ExtendedLengthPath(C.In), C.Out);
  }
}

TEST(ExtendedLengthPath, FullPathsOnDrivesAndShares) {
  ExpectConversions({
      {u"C:\\music\\a.mp3", u"\\\\?\\C:\\music\\a.mp3"},
      {u"z:\\a.mp3", u"\\\\?\\z:\\a.mp3"},
      {u"C:\\", u"\\\\?\\C:\\"},
      {u"C:\\music\\", u"\\\\?\\C:\\music\\"},
      {u"C:\\music\\*.mp3", u"\\\\?\\C:\\music\\*.mp3"},
      // Dots inside names, and a listed name ending in one, which the extended form keeps.
      {u"C:\\.hidden\\a..b.mp3", u"\\\\?\\C:\\.hidden\\a..b.mp3"},
      {u"C:\\music\\odd.", u"\\\\?\\C:\\music\\odd."},
      {u"C:\\Prüfung\\日本.mp3", u"\\\\?\\C:\\Prüfung\\日本.mp3"},
      {u"\\\\server\\share\\a.mp3", u"\\\\?\\UNC\\server\\share\\a.mp3"},
      {u"\\\\server\\share", u"\\\\?\\UNC\\server\\share"},
      {u"\\\\server\\share\\", u"\\\\?\\UNC\\server\\share\\"},
  });
}

TEST(ExtendedLengthPath, OtherNamesAreLeftToTheSystem) {
  ExpectConversions({
      // Already extended, or a device.
      {u"\\\\?\\C:\\a.mp3", u"\\\\?\\C:\\a.mp3"},
      {u"\\\\?\\UNC\\server\\share\\a.mp3", u"\\\\?\\UNC\\server\\share\\a.mp3"},
      {u"\\\\.\\pipe\\a.mp3", u"\\\\.\\pipe\\a.mp3"},
      {u"\\??\\C:\\a.mp3", u"\\??\\C:\\a.mp3"},
      // Not full paths.
      {u"", u""},
      {u"a.mp3", u"a.mp3"},
      {u"music\\a.mp3", u"music\\a.mp3"},
      {u"C:a.mp3", u"C:a.mp3"},
      {u"\\music\\a.mp3", u"\\music\\a.mp3"},
      {u"1:\\a.mp3", u"1:\\a.mp3"},
      {u"\\\\server", u"\\\\server"},
      {u"\\\\server\\", u"\\\\server\\"},
      // Not canonical: the extended form would take these steps literally.
      {u"C:\\music\\.\\a.mp3", u"C:\\music\\.\\a.mp3"},
      {u"C:\\music\\..\\a.mp3", u"C:\\music\\..\\a.mp3"},
      {u"C:\\music\\..", u"C:\\music\\.."},
      {u"\\\\server\\share\\..\\a.mp3", u"\\\\server\\share\\..\\a.mp3"},
      {u"\\\\server\\..\\a.mp3", u"\\\\server\\..\\a.mp3"},
      {u"C:/music/a.mp3", u"C:/music/a.mp3"},
      {u"C:\\music/a.mp3", u"C:\\music/a.mp3"},
      {u"//server/share/a.mp3", u"//server/share/a.mp3"},
      {u"C:\\music\\\\a.mp3", u"C:\\music\\\\a.mp3"},
      {u"\\\\server\\\\share\\a.mp3", u"\\\\server\\\\share\\a.mp3"},
  });
}

// MAX_PATH counts the terminator: 259 units is the longest plain name the system takes. Every
// length gets the same form, so a name does not change its meaning when a tree grows deeper.
TEST(ExtendedLengthPath, SameFormAtEveryLength) {
  for (const std::size_t Length : {259U, 260U, 261U, 1000U, 32000U}) {
    SCOPED_TRACE(Length);
    WideString Drive = u"C:\\";
    while (Drive.size() < Length)
      Drive += WideString(99, u'd') + u"\\";
    Drive.resize(Length);
    Drive.back() = u'x';
    EXPECT_EQ(ExtendedLengthPath(Drive), u"\\\\?\\" + Drive);
    const WideString Share = u"\\\\server\\share" + Drive.substr(2);
    EXPECT_EQ(ExtendedLengthPath(Share), u"\\\\?\\UNC\\server\\share" + Drive.substr(2));
    const WideString Stepped = Drive + u"\\..\\a.mp3";
    EXPECT_EQ(ExtendedLengthPath(Stepped), Stepped);
  }
}

} // namespace
} // namespace padprobe
