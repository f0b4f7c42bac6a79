// Build-time tool: turns every file under the built page folder into a C++ source that defines
// the shell's AssetTable (see src/shell/assets.h): one Brotli stream per distinct content, the
// "'sha256-<base64>'" hash of each script file, no HTML hashes.
//
// Usage: embed_assets <page-folder> <output.cpp> [function-name]
// The function (default embedded_assets) is defined in namespace shell. The output is rewritten
// only when its inputs changed, so the build may run the tool every time.

#include <brotli/encode.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"

namespace {

namespace fs = std::filesystem;

// Changing the generated form must change this, so outputs of an older tool get rewritten.
constexpr std::string_view kFormat = "asset-table 2";

struct Stream {
  std::string content;
  std::string compressed;
};

struct Entry {
  std::string key;
  std::size_t stream;
};

base::Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot open {}", path.string()));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::unexpected(fmt::format("cannot read {}", path.string()));
  return bytes;
}

std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    // Only a broken OpenSSL installation gets here; a wrong hash must not be written.
    std::fputs("embed_assets: SHA-256 failed\n", stderr);
    std::exit(1);
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::string hex(std::string_view bytes) {
  std::string out;
  for (char c : bytes) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
  return out;
}

std::optional<std::string> brotli(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  if (out.empty() ||
      !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// A C++ string literal holding `text` byte for byte.
std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("\\{:03o}", c);
    }
  }
  return out + "\"";
}

std::string byte_array(std::string_view name, std::string_view bytes) {
  std::string out =
      fmt::format("constexpr std::array<unsigned char, {}> {} = {{", bytes.size(), name);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += i % 16 == 0 ? "\n    " : " ";
    out += fmt::format("0x{:02x},", static_cast<unsigned char>(bytes[i]));
  }
  return out + "\n};\n";
}

struct Page {
  std::map<std::string, std::string> files;  // key -> content, in key order
};

base::Result<Page> collect(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec))
    return std::unexpected(fmt::format("{} is not a folder", root.string()));
  Page page;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    base::Result<std::string> content = read_file(it->path());
    if (!content) return std::unexpected(content.error());
    page.files["/" + it->path().lexically_relative(root).generic_string()] = *std::move(content);
  }
  if (ec) return std::unexpected(fmt::format("cannot list {}: {}", root.string(), ec.message()));
  if (page.files.empty()) return std::unexpected(fmt::format("{} holds no file", root.string()));
  return page;
}

// Names every input of the generated text, so an unchanged page is recognised without
// compressing it again.
std::string fingerprint(const Page& page, std::string_view function) {
  std::string all = fmt::format("{}\n{}\n", kFormat, function);
  for (const auto& [key, content] : page.files) {
    all += fmt::format("{}\n{}\n{}\n", key, content.size(), hex(sha256(content)));
  }
  return hex(sha256(all));
}

base::Result<std::string> generate(const Page& page, std::string_view function,
                                   std::string_view stamp) {
  std::vector<Stream> streams;
  std::map<std::string_view, std::size_t> stream_of;  // content -> index into streams
  std::vector<Entry> entries;
  std::vector<std::string> script_hashes;
  for (const auto& [key, content] : page.files) {
    auto [found, inserted] = stream_of.try_emplace(content, streams.size());
    if (inserted) {
      std::optional<std::string> compressed = brotli(content);
      if (!compressed) return std::unexpected(fmt::format("cannot compress {}", key));
      streams.push_back({content, *std::move(compressed)});
    }
    entries.push_back({key, found->second});
    if (key.ends_with(".js")) script_hashes.push_back("'sha256-" + base64(sha256(content)) + "'");
  }

  std::string out = fmt::format(
      "// Generated by embed_assets; do not edit.\n{}\n"
      "#include <array>\n#include <string_view>\n\n#include \"shell/assets.h\"\n\n"
      "namespace shell {{\nnamespace {{\n\n",
      stamp);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    out += byte_array(fmt::format("kStream{}", i), streams[i].compressed);
  }
  out += fmt::format("\nconstexpr std::array<AssetFile, {}> kFiles = {{{{\n", entries.size());
  for (const Entry& entry : entries) {
    out += fmt::format("    {{{}, kStream{}, {}}},\n", cpp_literal(entry.key), entry.stream,
                       streams[entry.stream].content.size());
  }
  out += "}};\n\n";
  out += fmt::format("constexpr std::array<std::string_view, {}> kScriptHashes = {{{{\n",
                     script_hashes.size());
  for (const std::string& hash : script_hashes) out += fmt::format("    {},\n", cpp_literal(hash));
  out += "}};\n\n";
  out += "constexpr AssetTable kTable{kFiles, kScriptHashes, {}};\n\n}  // namespace\n\n";
  out += fmt::format(
      "const AssetTable& {0}();\nconst AssetTable& {0}() {{ return kTable; }}\n\n"
      "}}  // namespace shell\n",
      function);
  return out;
}

// The stamp line of an existing output, or nothing.
std::string existing_stamp(const fs::path& output) {
  std::ifstream in(output, std::ios::binary);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  return second;
}

base::Status write_atomically(const fs::path& output, std::string_view text) {
  fs::path temporary = output;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush()) return std::unexpected(fmt::format("cannot write {}", temporary.string()));
  }
  std::error_code ec;
  fs::rename(temporary, output, ec);
  if (ec) {
    return std::unexpected(fmt::format("cannot rename {} to {}: {}", temporary.string(),
                                       output.string(), ec.message()));
  }
  return {};
}

int fail(const std::string& message) {
  std::fprintf(stderr, "embed_assets: %s\n", message.c_str());
  return 1;
}

int run(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fputs("usage: embed_assets <page-folder> <output.cpp> [function-name]\n", stderr);
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path output = argv[2];
  const std::string_view function = argc == 4 ? argv[3] : "embedded_assets";

  base::Result<Page> page = collect(root);
  if (!page) return fail(page.error());
  const std::string stamp = "// inputs " + fingerprint(*page, function);
  if (existing_stamp(output) == stamp) return 0;

  base::Result<std::string> text = generate(*page, function, stamp);
  if (!text) return fail(text.error());
  if (base::Status written = write_atomically(output, *text); !written)
    return fail(written.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
