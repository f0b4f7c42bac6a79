// The page's files compiled into the executable (each stored as one Brotli stream) and the
// rule by which the shell answers a request path from them. Reads no file at run time; the
// table itself is generated at build time by tools/embed_assets.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

// One embedded file.
struct AssetFile {
  std::string_view key;                       // "/" + path relative to the page folder
  std::span<const unsigned char> compressed;  // one Brotli stream; equal files share one
  std::size_t size;                           // bytes after decompression
};

// Further content-security-policy hash sources for one HTML page.
struct HtmlHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

// Read-only views into static data: a table and everything it points to live for the process.
struct AssetTable {
  std::span<const AssetFile> files;                 // sorted by key, keys unique
  std::span<const std::string_view> script_hashes;  // "'sha256-<base64>'" of each script file
  std::span<const HtmlHashes> html_hashes;
};

// The file stored under exactly `key` (case-sensitive), or nothing.
[[nodiscard]] const AssetFile* find_asset(const AssetTable& table, std::string_view key);

// The file's decompressed bytes; nothing when its stream does not decompress to its size.
[[nodiscard]] std::optional<std::string> decompress(const AssetFile& file);

// The decompressed bytes of the file under exactly `key`; nothing when the key is not in the
// table or its stream does not decompress to the stored size.
[[nodiscard]] std::optional<std::string> lookup(const AssetTable& table, std::string_view key);

// The media type for a key's extension; "application/octet-stream" for an unknown one.
[[nodiscard]] std::string_view mime_type(std::string_view key);

// One answer to a request.
struct ServedAsset {
  std::string_view key;   // the key that answered, after any fallback
  std::string_view mime;  // mime_type(key)
  std::string bytes;
};

// Answers a request path ("index.html", "/assets/x.js"; a leading "/" is added when missing):
// the key itself, else key + ".html", else key + "/index.html", else "/index.html". Nothing
// when none of them yields bytes.
[[nodiscard]] std::optional<ServedAsset> serve(const AssetTable& table, std::string_view path);

// The page compiled into this program; provided by the generated source of quarrow_assets.
const AssetTable& embedded_assets();

}  // namespace shell
