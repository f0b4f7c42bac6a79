#include "main/window_icon.h"

#include <cstddef>

namespace app {
namespace {

constexpr int kDefaultSide = 32;
// A standard icon is far smaller; the bound keeps the pixel buffer's size in range.
constexpr int kMaxSide = 1024;

constexpr std::size_t kIconDirSize = 6;
constexpr std::size_t kIconDirEntrySize = 16;
constexpr std::size_t kBitmapInfoHeaderSize = 40;
constexpr std::uint16_t kIconType = 1;
constexpr std::uint32_t kBiRgb = 0;  // uncompressed

// Little-endian fields of a byte span; callers check the bounds first.
std::uint32_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return u16(b, at) | (u16(b, at + 2) << 16);
}
std::int32_t i32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(u32(b, at));
}

// The bitmap (header, colour pixels, mask) of the directory's first image, or an empty span.
std::span<const std::uint8_t> first_image(std::span<const std::uint8_t> ico) {
  if (ico.size() < kIconDirSize + kIconDirEntrySize) return {};
  if (u16(ico, 0) != 0 || u16(ico, 2) != kIconType || u16(ico, 4) == 0) return {};
  std::size_t size = u32(ico, kIconDirSize + 8);
  std::size_t offset = u32(ico, kIconDirSize + 12);
  if (offset > ico.size() || size > ico.size() - offset) return {};
  return ico.subspan(offset, size);
}

}  // namespace

int icon_side(int standard_size) { return standard_size < 1 ? kDefaultSide : standard_size; }

std::optional<RgbaImage> decode_icon(std::span<const std::uint8_t> ico, int standard_size) {
  const int side = icon_side(standard_size);
  if (side > kMaxSide) return std::nullopt;

  std::span<const std::uint8_t> image = first_image(ico);
  if (image.size() < kBitmapInfoHeaderSize) return std::nullopt;
  const std::size_t header_size = u32(image, 0);
  const std::int32_t width = i32(image, 4);
  const std::int32_t double_height = i32(image, 8);  // colour and mask halves
  // Anything but 32 bits per pixel (a monochrome or palette icon) or a compressed (PNG)
  // image is not what the icon group holds.
  if (header_size < kBitmapInfoHeaderSize || header_size > image.size() || width <= 0 ||
      width > kMaxSide || double_height <= 0 || double_height % 2 != 0 ||
      double_height / 2 > kMaxSide || u16(image, 12) != 1 || u16(image, 14) != 32 ||
      u32(image, 16) != kBiRgb) {
    return std::nullopt;
  }
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(double_height / 2);
  const std::size_t mask_stride = (w + 31) / 32 * 4;  // rows padded to 32 bits
  if (image.size() - header_size < w * h * 4 + mask_stride * h) return std::nullopt;
  std::span<const std::uint8_t> colour = image.subspan(header_size, w * h * 4);
  std::span<const std::uint8_t> mask = image.subspan(header_size + w * h * 4, mask_stride * h);

  const auto n = static_cast<std::size_t>(side);
  RgbaImage out{.width = static_cast<std::uint32_t>(side),
                .height = static_cast<std::uint32_t>(side),
                .rgba = std::vector<std::uint8_t>(n * n * 4)};
  bool any_alpha = false;
  for (std::size_t y = 0; y < n; ++y) {
    // Bitmap rows run bottom to top.
    const std::size_t row = h - 1 - y * h / n;
    for (std::size_t x = 0; x < n; ++x) {
      const std::size_t column = x * w / n;
      const std::uint8_t* bgra = &colour[(row * w + column) * 4];
      std::uint8_t* rgba = &out.rgba[(y * n + x) * 4];
      rgba[0] = bgra[2];
      rgba[1] = bgra[1];
      rgba[2] = bgra[0];
      rgba[3] = bgra[3];
      any_alpha = any_alpha || bgra[3] != 0;
    }
  }
  if (!any_alpha) {
    // An icon without alpha takes its transparency from the mask: a set bit is transparent.
    for (std::size_t y = 0; y < n; ++y) {
      const std::size_t row = h - 1 - y * h / n;
      for (std::size_t x = 0; x < n; ++x) {
        const std::size_t column = x * w / n;
        const bool set = (mask[row * mask_stride + column / 8] & (0x80u >> (column % 8))) != 0;
        out.rgba[(y * n + x) * 4 + 3] = set ? 0 : 255;
      }
    }
  }
  return out;
}

std::optional<RgbaImage> load_default_window_icon(int standard_size) {
  return decode_icon(default_icon_file(), standard_size);
}

}  // namespace app
