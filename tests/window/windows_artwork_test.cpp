// The Windows build's pictures and icon are the Qt window's artwork, pixel
// for pixel: the files in src/window_win32/art/ equal what the drawing code
// makes now (scripts/windows-artwork writes them again after a change).

#include "windows_artwork.h"

#include <gtest/gtest.h>

#include <QImage>

#include "support/test_support.h"

namespace kobl::test {
namespace {

TEST(WindowsArtwork, FilesInTheSourceTreeAreWhatTheArtworkCodeDraws) {
  for (const auto& file : window::windows_artwork()) {
    SCOPED_TRACE(file.name);
    EXPECT_TRUE(read_file(std::string(KOBL_SOURCE_DIR "/src/window_win32/art/") + file.name) ==
                file.bytes)
        << "run scripts/windows-artwork";
  }
}

// The files are read by Windows' own loader; Qt's reader stands in for it
// here: the same size and pixels as the drawing.
TEST(WindowsArtwork, BitmapsHoldThePicturesPixels) {
  const QImage picture(9, 5, QImage::Format_RGB32);
  QImage drawn = picture;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) drawn.setPixel(x, y, qRgb(x * 20, y * 40, 7));
  const std::string bytes = window::bitmap_file(drawn);
  const QImage read = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                       static_cast<int>(bytes.size()), "BMP");
  ASSERT_EQ(read.size(), drawn.size());
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(read.pixel(x, y), drawn.pixel(x, y)) << x << "," << y;
}

}  // namespace
}  // namespace kobl::test
