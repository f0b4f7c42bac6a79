/*
 * Builds .ico files byte by byte and checks what decode_icon and load_default_window_icon make of
 * them. make_ico lays out a one-image icon (directory, one entry, a 40-byte bitmap header, then
 * pixels and mask), and render flattens any result into one string, so each case compares a whole
 * image at once. The cases cover the flip from bottom-up BGRA to top-down RGBA, nearest-pixel
 * scaling, alpha taken from the mask, the size rule, the compiled-in icon, and files broken one
 * byte at a time.
 */
#include "main/window_icon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian: the low byte goes first, so 0x1234 is written as 0x34 then 0x12.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Two little-endian halves, the low half at `at`, giving the usual four-byte little-endian layout.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// An .ico file with one w × h image: `bgra` rows bottom to top, `mask` rows of 32-bit units.
struct IcoSpec {
  std::uint32_t width = 2, height = 2;
  Bytes bgra;
  Bytes mask;
  std::uint32_t bits = 32, compression = 0, planes = 1;
};

// Layout for the default 2 × 2 spec: directory at 0..5, the one entry at 6..21 pointing at offset
// 22, bitmap header at 22..61, pixels from 62; image_size is 40 + 16 + 8 = 64, so the file is 86
// bytes.
Bytes make_ico(const IcoSpec& spec) {
  const std::size_t image_size = 40 + spec.bgra.size() + spec.mask.size();
  Bytes b(22 + image_size, 0);
  put16(b, 2, 1);  // icon
  put16(b, 4, 1);  // one image
  // The entry holds each side in one byte, so a side of 256 or more would be cut to its low byte.
  b[6] = static_cast<std::uint8_t>(spec.width);
  b[7] = static_cast<std::uint8_t>(spec.height);
  put16(b, 10, 1);
  put16(b, 12, spec.bits);
  put32(b, 14, static_cast<std::uint32_t>(image_size));
  put32(b, 18, 22);
  put32(b, 22, 40);
  put32(b, 26, spec.width);
  // The bitmap header's height covers the colour rows and the mask rows together, hence twice the
  // side; the "odd height" case below breaks this.
  put32(b, 30, spec.height * 2);
  put16(b, 34, spec.planes);
  put16(b, 36, spec.bits);
  put32(b, 38, spec.compression);
  std::copy(spec.bgra.begin(), spec.bgra.end(), b.begin() + 62);
  std::copy(spec.mask.begin(), spec.mask.end(),
            b.begin() + 62 + static_cast<std::ptrdiff_t>(spec.bgra.size()));
  return b;
}

// Pixels as "r,g,b,a" joined by spaces, rows by " | ".
std::string render(const std::optional<RgbaImage>& image) {
  if (!image) return "none";
  std::string out = std::to_string(image->width) + "x" + std::to_string(image->height) + ":";
  for (std::size_t i = 0; i < image->rgba.size(); i += 4) {
    // A row break " |" goes before the first pixel of each row but the first: with width 2, before
    // byte index 8, 16 and so on.
    if (i > 0) out += i % (image->width * 4) == 0 ? " |" : "";
    out += " " + std::to_string(image->rgba[i]) + "," + std::to_string(image->rgba[i + 1]) + "," +
           std::to_string(image->rgba[i + 2]) + "," + std::to_string(image->rgba[i + 3]);
  }
  return out;
}

// 2 × 2: bottom row blue-ish then green-ish, top row red-ish then white, all with alpha.
const Bytes kBgra = {
    200, 0, 0,   255, 0,   150, 0,   128,  // bottom row (B, G, R, A)
    0,   0, 100, 255, 255, 255, 255, 1,    // top row
};
// Two mask rows of one 32-bit unit each, no bit set; with the nonzero alphas of kBgra it is not
// consulted anyway.
const Bytes kMask(8, 0);

TEST(WindowIcon, BgraBottomUpBecomesRgbaTopDown) {
  Bytes ico = make_ico({.bgra = kBgra, .mask = kMask});
  // The file's last row comes out first, and B, G, R swap to R, G, B: the top row's 0,0,100
  // becomes 100,0,0.
  EXPECT_EQ(render(decode_icon(ico, 2)),
            "2x2: 100,0,0,255 255,255,255,1 | 0,0,200,255 0,150,0,128");
  // Nearest-pixel scaling repeats each pixel.
  EXPECT_EQ(render(decode_icon(ico, 4)),
            "4x4: 100,0,0,255 100,0,0,255 255,255,255,1 255,255,255,1 |"
            " 100,0,0,255 100,0,0,255 255,255,255,1 255,255,255,1 |"
            " 0,0,200,255 0,0,200,255 0,150,0,128 0,150,0,128 |"
            " 0,0,200,255 0,0,200,255 0,150,0,128 0,150,0,128");
}

TEST(WindowIcon, MaskGivesAlphaWhenEveryAlphaIsZero) {
  Bytes bgra = kBgra;
  for (std::size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 0;
  // Bottom row: left pixel masked out; top row: right pixel masked out.
  Bytes mask = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
  // 0x80 is the first pixel of a mask row and the mask's first row is the bottom one, so
  // bottom-left and top-right become 0 and the other two 255.
  EXPECT_EQ(render(decode_icon(make_ico({.bgra = bgra, .mask = mask}), 2)),
            "2x2: 100,0,0,255 255,255,255,0 | 0,0,200,0 0,150,0,255");
  // With one alpha set, the mask is not consulted.
  bgra[3] = 7;
  // Byte 3 is the bottom-left pixel's alpha; once any alpha is nonzero every alpha is taken as
  // stored.
  EXPECT_EQ(render(decode_icon(make_ico({.bgra = bgra, .mask = mask}), 2)),
            "2x2: 100,0,0,0 255,255,255,0 | 0,0,200,7 0,150,0,0");
}

TEST(WindowIcon, SizeRule) {
  struct Case {
    int standard_size;
    std::uint32_t want_side;
  };
  // Zero and below count as 32; 1024 is the largest side accepted.
  const Case cases[] = {{0, 32}, {-3, 32}, {1, 1}, {16, 16}, {32, 32}, {48, 48}, {1024, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard_size);
    std::optional<RgbaImage> icon = load_default_window_icon(c.standard_size);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, c.want_side);
    EXPECT_EQ(icon->height, c.want_side);
    EXPECT_EQ(icon->rgba.size(), std::size_t{c.want_side} * c.want_side * 4);
  }
  EXPECT_FALSE(load_default_window_icon(1025));
}

TEST(WindowIcon, DefaultIconIsTheGroupImage) {
  std::optional<RgbaImage> at_16 = load_default_window_icon(16);
  std::optional<RgbaImage> at_32 = load_default_window_icon(32);
  ASSERT_TRUE(at_16 && at_32);
  // Opaque in the middle, transparent in the rounded corners.
  EXPECT_EQ(at_32->rgba[(16 * 32 + 16) * 4 + 3], 255);
  EXPECT_EQ(at_32->rgba[3], 0);
  // Every pixel of the 32-pixel icon is the 16-pixel one's at half the position.
  for (std::size_t y = 0; y < 32; ++y) {
    for (std::size_t x = 0; x < 32; ++x) {
      for (std::size_t c = 0; c < 4; ++c) {
        // Integer halving maps each 32-pixel position onto the 16-pixel grid, e.g. x = 31 reads
        // column 15.
        ASSERT_EQ(at_32->rgba[(y * 32 + x) * 4 + c], at_16->rgba[(y / 2 * 16 + x / 2) * 4 + c]);
      }
    }
  }
}

TEST(WindowIcon, BrokenImagesGiveNoIcon) {
  const Bytes good = make_ico({.bgra = kBgra, .mask = kMask});
  // A copy of the good file with one byte changed, so each case below differs from a decodable
  // file in that byte alone.
  auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  struct Case {
    std::string_view name;
    Bytes ico;
  };
  // Offsets follow make_ico: 2 type, 4 image count, 14 and 18 the low bytes of image size and
  // offset, 22 header size, 26 width, 30 the doubled height; "truncated pixels" drops the last
  // mask byte.
  const Case cases[] = {
      {"empty", {}},
      {"truncated directory", Bytes(good.begin(), good.begin() + 10)},
      {"cursor, not icon", with(2, 2)},
      {"no image", with(4, 0)},
      {"image beyond the end", with(18, 0xF0)},
      {"image larger than the file", with(14, 0xFF)},
      {"truncated pixels", Bytes(good.begin(), good.end() - 1)},
      {"monochrome", make_ico({.bgra = kBgra, .mask = kMask, .bits = 1})},
      {"24 bits", make_ico({.bgra = kBgra, .mask = kMask, .bits = 24})},
      {"compressed", make_ico({.bgra = kBgra, .mask = kMask, .compression = 3})},
      {"two planes", make_ico({.bgra = kBgra, .mask = kMask, .planes = 2})},
      {"zero width", with(26, 0)},
      {"odd height", with(30, 3)},
      {"short header", with(22, 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(decode_icon(c.ico, 2)), "none");
  }
  // The unchanged file decodes, so every "none" above comes from the broken part.
  EXPECT_NE(render(decode_icon(good, 2)), "none");
}

}  // namespace
}  // namespace app
