/*
 * Builds .bmp and .ico files in memory, byte by byte, from the window's artwork. Each pixmap
 * becomes an ARGB image, the row helpers turn that into bottom-up pixel data, and the file
 * builders put headers in front. The rows come first because the headers state their size. All
 * numbers go through put16 and put32, which write the low byte first whatever the host's byte
 * order.
 */
#include "windows_artwork.h"

#include <cstdint>

#include "window/artwork.h"

namespace kobl::window {

namespace {

void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

// BITMAPINFOHEADER, uncompressed, no palette.
void put_info_header(std::string& out, int width, int height, int bits, std::uint32_t image_size) {
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(width));
  put32(out, static_cast<std::uint32_t>(height));
  put16(out, 1);
  put16(out, static_cast<std::uint16_t>(bits));
  // No compression, the size of the pixel data, and four fields left at zero; with these the
  // header reaches the 40 bytes it announces.
  for (const std::uint32_t value : {0u, image_size, 0u, 0u, 0u, 0u}) put32(out, value);
}

// Rows bottom-up, each padded to four bytes.
std::string bgr_rows(const QImage& image) {
  std::string rows;
  for (int y = image.height() - 1; y >= 0; --y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      rows += {static_cast<char>(qBlue(pixel)), static_cast<char>(qGreen(pixel)),
               static_cast<char>(qRed(pixel))};
    }
    // Five pixels take 15 bytes and get one zero; the outer % 4 turns a padding of 4 into none.
    rows.append((4 - image.width() * 3 % 4) % 4, '\0');
  }
  return rows;
}

// Four bytes per pixel keep every row aligned, so there is no padding.
std::string bgra_rows(const QImage& image) {
  std::string rows;
  for (int y = image.height() - 1; y >= 0; --y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      rows += {static_cast<char>(qBlue(pixel)), static_cast<char>(qGreen(pixel)),
               static_cast<char>(qRed(pixel)), static_cast<char>(qAlpha(pixel))};
    }
  return rows;
}

// One bit per pixel, set where the icon is transparent; rows padded to 32 bits.
std::string mask_rows(const QImage& image) {
  std::string rows;
  // A width of 32 takes 4 bytes, 33 takes 8.
  const int row_bytes = (image.width() + 31) / 32 * 4;
  for (int y = image.height() - 1; y >= 0; --y) {
    std::string row(static_cast<std::size_t>(row_bytes), '\0');
    // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) == 0)
        row[x / 8] = static_cast<char>(row[x / 8] | 0x80 >> x % 8);
    rows += row;
  }
  return rows;
}

QImage straight(const QPixmap& pixmap) {
  return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

std::string bitmap_file(const QImage& image) {
  const std::string rows = bgr_rows(image);
  std::string out = "BM";
  put32(out, static_cast<std::uint32_t>(14 + 40 + rows.size()));
  put32(out, 0);
  // The pixels start at byte 54, right after both headers.
  put32(out, 14 + 40);
  put_info_header(out, image.width(), image.height(), 24, static_cast<std::uint32_t>(rows.size()));
  return out + rows;
}

std::string icon_file(const QImage& image) {
  const std::string pixels = bgra_rows(image) + mask_rows(image);
  std::string out;
  for (const std::uint16_t value : {0, 1, 1}) put16(out, value);  // an icon file of one image
  // Each side has a single byte here, so sizes above 255 do not fit as they are.
  out += {static_cast<char>(image.width()), static_cast<char>(image.height()), 0, 0};
  put16(out, 1);
  put16(out, 32);
  // Counts the info header, pixels and mask: 40 + 4096 + 128 = 4264 for 32 by 32.
  put32(out, static_cast<std::uint32_t>(40 + pixels.size()));
  // The image starts after the 6-byte file header and one 16-byte entry.
  put32(out, 6 + 16);
  // The height of an icon's bitmap counts the image and its mask.
  put_info_header(out, image.width(), image.height() * 2, 32,
                  static_cast<std::uint32_t>(pixels.size()));
  return out + pixels;
}

std::vector<ArtworkFile> windows_artwork() {
  return {{"browse.bmp", bitmap_file(straight(browse_picture()))},
          {"start.bmp", bitmap_file(straight(start_picture()))},
          {"kobl.ico", icon_file(straight(program_icon().pixmap(32, 32)))}};
}

}  // namespace kobl::window
