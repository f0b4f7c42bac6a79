/*
 * Looks up embedded files by exact key with a binary search over the sorted table, decompresses
 * their Brotli streams into buffers of the recorded size, and picks a media type by extension.
 * serve chains these steps. It tries a fixed list of candidate keys in order and returns the first
 * whose stream decompresses to its size. A missing or broken file therefore falls through to the
 * next candidate.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace shell {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kMimeTypes = {{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"ico", "image/x-icon"},
    {"json", "application/json"},
    {"woff2", "font/woff2"},
}};

}  // namespace

const AssetFile* find_asset(const AssetTable& table, std::string_view key) {
  // lower_bound depends on the keys being sorted. The equality test after it turns "first key not
  // less" into an exact match.
  auto found =
      std::lower_bound(table.files.begin(), table.files.end(), key,
                       [](const AssetFile& file, std::string_view k) { return file.key < k; });
  if (found == table.files.end() || found->key != key) return nullptr;
  return &*found;
}

std::optional<std::string> decompress(const AssetFile& file) {
  // The buffer holds exactly the stored size. decoded goes in as the room available and comes back
  // as the number of bytes written.
  std::string bytes(file.size, '\0');
  std::size_t decoded = bytes.size();
  // A stream longer than the stored size fails for want of room; a shorter one is caught below.
  BrotliDecoderResult result =
      BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &decoded,
                              reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) return std::nullopt;
  return bytes;
}

std::optional<std::string> lookup(const AssetTable& table, std::string_view key) {
  const AssetFile* file = find_asset(table, key);
  if (file == nullptr) return std::nullopt;
  return decompress(*file);
}

std::string_view mime_type(std::string_view key) {
  std::size_t slash = key.rfind('/');
  std::size_t dot = key.rfind('.');
  // Only a dot after the last slash starts an extension. "/dir.js/file" has none, and
  // "archive.tar.gz" yields "gz", which is not in the list.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string_view extension = key.substr(dot + 1);
    for (const auto& [ext, mime] : kMimeTypes) {
      if (ext == extension) return mime;
    }
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> serve(const AssetTable& table, std::string_view path) {
  std::string key(path);
  if (!key.starts_with('/')) key.insert(0, 1, '/');
  // For "/docs" the keys tried are "/docs", "/docs.html", "/docs/index.html", then "/index.html".
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  for (const std::string& candidate : candidates) {
    const AssetFile* file = find_asset(table, candidate);
    if (file == nullptr) continue;
    std::optional<std::string> bytes = decompress(*file);
    if (!bytes) continue;
    return ServedAsset{.key = file->key, .mime = mime_type(file->key), .bytes = *std::move(bytes)};
  }
  return std::nullopt;
}

}  // namespace shell
