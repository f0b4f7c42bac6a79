// The default window icon: the icon group's single 16x16 32-bit image (icons/16x16.ico,
// compiled in) scaled to the standard icon size and turned into RGBA pixels. No platform
// calls; any failure simply means no icon.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace app {

// width × height pixels, rows top to bottom, each red, green, blue, alpha (255 = opaque).
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// The side, in pixels, that a standard icon size gives: below 1 counts as 32.
[[nodiscard]] int icon_side(int standard_size);

// Decodes the first image of an .ico file, which must be an uncompressed 32-bit bitmap with its
// AND mask, scaled (nearest pixel) to icon_side(standard_size) square. When every alpha is 0,
// the mask gives the alpha: 255 where its bit is clear, 0 where set. Nothing for any other or
// broken input, and for a side above 1024.
[[nodiscard]] std::optional<RgbaImage> decode_icon(std::span<const std::uint8_t> ico,
                                                   int standard_size);

// The compiled-in bytes of icons/16x16.ico, the image of the executable's icon group 32512.
[[nodiscard]] std::span<const std::uint8_t> default_icon_file();

// decode_icon(default_icon_file(), standard_size).
[[nodiscard]] std::optional<RgbaImage> load_default_window_icon(int standard_size);

}  // namespace app
