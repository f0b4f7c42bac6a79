/*
 * Tests the asset tables against the fixture folder and against the embedded page. Lookups must
 * return each file byte for byte. Every generated table must keep its invariants: sorted unique
 * keys, sizes that match, script hashes in file order and one stream shared by equal files. The
 * remaining tests cover serve's fallback order, broken streams that yield nothing, and media types
 * by extension. The helpers read a file whole, compute a script's SHA-256 hash source with
 * OpenSSL, and render a served answer as one comparable text.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace shell {

// Generated from testdata/page_dist by the build.
const AssetTable& fixture_assets();

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// SHA-256 gives 32 bytes, whose base64 form is 44 characters. The "'sha256-" prefix and the
// closing quote bring it to 53, the length checked below. encoded has room for far more than
// EVP_EncodeBlock writes, including its terminating NUL.
std::string script_hash(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr), 1);
  unsigned char encoded[4 * EVP_MAX_MD_SIZE];
  int written = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "'sha256-" +
         std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written)) +
         "'";
}

// "<key> <mime> <size>" of a served answer, or "none".
std::string render(const std::optional<ServedAsset>& served) {
  if (!served) return "none";
  return std::string(served->key) + " " + std::string(served->mime) + " " +
         std::to_string(served->bytes.size());
}

TEST(FixtureAssets, HoldEveryFileOfTheFolderByteForByte) {
  const AssetTable& table = fixture_assets();
  std::size_t files = 0;
  // Comparing the count of the folder's regular files with the table size below shows that the
  // table holds no extra entries.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(QUARROW_PAGE_FIXTURE)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // generic_string uses forward slashes, so keys come out as "/assets/x.js" on every platform.
    std::string key = "/" + entry.path().lexically_relative(QUARROW_PAGE_FIXTURE).generic_string();
    SCOPED_TRACE(key);
    std::optional<std::string> bytes = lookup(table, key);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, read_file(entry.path()));
  }
  EXPECT_EQ(table.files.size(), files);
  // An empty file must still serve, with size 0 and its type taken from the extension.
  EXPECT_EQ(render(serve(table, "/assets/empty.json")), "/assets/empty.json application/json 0");
}

// What holds for every generated table: the test page's and the program's own.
TEST(AssetTables, Invariants) {
  struct Case {
    std::string_view name;
    const AssetTable& table;
  };
  const Case cases[] = {{"fixture", fixture_assets()}, {"embedded", embedded_assets()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AssetTable& table = c.table;
    ASSERT_FALSE(table.files.empty());
    EXPECT_TRUE(table.html_hashes.empty());

    std::vector<std::string> want_hashes;
    std::vector<const AssetFile*> top_level_icons;
    for (std::size_t i = 0; i < table.files.size(); ++i) {
      const AssetFile& file = table.files[i];
      SCOPED_TRACE(file.key);
      EXPECT_TRUE(file.key.starts_with('/'));
      if (i > 0) {
        // Strictly increasing neighbours prove both the order and the uniqueness that find_asset's
        // binary search relies on.
        EXPECT_LT(table.files[i - 1].key, file.key);
      }
      std::optional<std::string> bytes = decompress(file);
      ASSERT_TRUE(bytes);
      EXPECT_EQ(bytes->size(), file.size);
      if (file.key.ends_with(".js")) want_hashes.push_back(script_hash(*bytes));
      // rfind('/') == 0 keeps only files directly under the root, such as "/vite.svg".
      if (file.key.ends_with(".svg") && file.key.rfind('/') == 0) top_level_icons.push_back(&file);

      // Keys are exact: the same path in other letter case is not in the table.
      std::string upper(file.key);
      // "/vite.svg" becomes "/VITE.SVG". lookup must miss it, which shows that keys match case
      // exactly.
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (upper != file.key) {
        EXPECT_FALSE(lookup(table, upper));
      }
    }
    EXPECT_EQ(std::vector<std::string>(table.script_hashes.begin(), table.script_hashes.end()),
              want_hashes);
    for (std::string_view hash : table.script_hashes) EXPECT_EQ(hash.size(), 53u);

    // The page icon and its copy share one stored stream.
    ASSERT_EQ(top_level_icons.size(), 2u);
    // Equal data pointers show that the two identical icons point at one stored stream, not at two
    // copies.
    EXPECT_EQ(top_level_icons[0]->compressed.data(), top_level_icons[1]->compressed.data());
    EXPECT_EQ(lookup(table, top_level_icons[0]->key), lookup(table, top_level_icons[1]->key));
    EXPECT_TRUE(find_asset(table, "/vite.svg"));

    // The start page names the bundle and the style sheet that the table holds.
    std::optional<std::string> index = lookup(table, "/index.html");
    ASSERT_TRUE(index);
    // Every script or style sheet under "/assets/" must appear by name in the start page, so a
    // hashed bundle name in the table matches the one index.html refers to.
    for (const AssetFile& file : table.files) {
      if (file.key.starts_with("/assets/") &&
          (file.key.ends_with(".js") || file.key.ends_with(".css"))) {
        EXPECT_NE(index->find(file.key), std::string::npos) << file.key;
      }
    }
  }
}

TEST(Serve, FallsBackToHtmlThenFolderIndexThenStartPage) {
  struct Case {
    std::string_view path, want;
  };
  // Paths with no file fall through the candidates. "/about" reaches "/about.html", "docs" gains a
  // leading slash and reaches "/docs/index.html", and an unknown or differently cased path ends at
  // "/index.html".
  const Case cases[] = {
      {"index.html", "/index.html text/html 364"},
      {"/index.html", "/index.html text/html 364"},
      {"/assets/index-0a1b2c3d.js", "/assets/index-0a1b2c3d.js text/javascript 66"},
      {"/assets/index-4e5f6a7b.css", "/assets/index-4e5f6a7b.css text/css 47"},
      {"/vite.svg", "/vite.svg image/svg+xml 215"},
      {"/about", "/about.html text/html 112"},
      {"/docs", "/docs/index.html text/html 110"},
      {"docs", "/docs/index.html text/html 110"},
      {"/", "/index.html text/html 364"},
      {"", "/index.html text/html 364"},
      {"/nowhere/page", "/index.html text/html 364"},
      {"/VITE.svg", "/index.html text/html 364"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(render(serve(fixture_assets(), c.path)), c.want);
  }
}

TEST(Serve, BrokenStreamsYieldNothing) {
  const AssetFile* css = find_asset(fixture_assets(), "/assets/index-4e5f6a7b.css");
  ASSERT_TRUE(css);
  static constexpr std::array<unsigned char, 4> kGarbage = {0xff, 0x00, 0x12, 0x34};
  // Sorted by key, as the generator writes them.
  const std::array<AssetFile, 4> files = {{
      {"/garbage.css", kGarbage, 4},
      {"/index.html", css->compressed, css->size + 1},
      {"/long.css", css->compressed, css->size - 1},
      {"/ok.css", css->compressed, css->size},
  }};
  const AssetTable table{files, {}, {}};
  struct Case {
    std::string_view path, want;
  };
  // "/index.html" is itself broken, so every fallback ends there without bytes and gives none.
  const Case cases[] = {
      {"/ok.css", "/ok.css text/css 47"},
      {"/garbage.css", "none"},  // falls back to a start page that is broken as well
      {"/long.css", "none"},
      {"/index.html", "none"},
      {"/missing", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(render(serve(table, c.path)), c.want);
  }
}

TEST(MimeType, ByExtension) {
  struct Case {
    std::string_view key, want;
  };
  // ".woff" is not in the type list, and "archive.tar.gz" ends in "gz", so both get the generic
  // type.
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-8fc91d37.js", "text/javascript"},
      {"/assets/index-30238b20.css", "text/css"},
      {"/vite.svg", "image/svg+xml"},
      {"/a.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/data.json", "application/json"},
      {"/font.woff2", "font/woff2"},
      {"/font.woff", "application/octet-stream"},
      {"/README", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(mime_type(c.key), c.want);
  }
}

}  // namespace
}  // namespace shell
