// Reads back the compiled Windows resources (.res, as windres writes it) and checks what the
// executable carries: version block, icon group 32512 with its one image, the manifest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at) | (b.at(at + 1) << 8));
}
std::uint32_t u32(const Bytes& b, std::size_t at) { return u16(b, at) | (u16(b, at + 2) << 16); }
std::size_t align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// A UTF-16 text ending in a zero unit, starting at `at`; moves `at` past it. ASCII only.
std::string utf16_text(const Bytes& b, std::size_t& at) {
  std::string out;
  for (std::uint32_t unit; (unit = u16(b, at)) != 0; at += 2)
    out.push_back(static_cast<char>(unit));
  at += 2;
  return out;
}

struct Resource {
  std::uint32_t type, id, language;
  Bytes data;
};

// The resources of a .res file; numeric types and names only, as this program uses.
std::vector<Resource> read_res(const Bytes& file) {
  std::vector<Resource> out;
  for (std::size_t at = 0; at + 32 <= file.size();) {
    const std::size_t data_size = u32(file, at);
    const std::size_t header_size = u32(file, at + 4);
    std::size_t field = at + 8;
    EXPECT_EQ(u16(file, field), 0xFFFFu) << "type by name at " << at;
    const std::uint32_t type = u16(file, field + 2);
    EXPECT_EQ(u16(file, field + 4), 0xFFFFu) << "name by text at " << at;
    const std::uint32_t id = u16(file, field + 6);
    const std::uint32_t language = u16(file, field + 8 + 4 + 2);  // after DataVersion, MemoryFlags
    const std::size_t data = at + header_size;
    // The leading entry of every .res file is empty and of type 0.
    if (type != 0) {
      out.push_back({type, id, language,
                     Bytes(file.begin() + static_cast<std::ptrdiff_t>(data),
                           file.begin() + static_cast<std::ptrdiff_t>(data + data_size))});
    }
    at = align4(data + data_size);
  }
  return out;
}

std::string render(const std::vector<Resource>& resources) {
  std::string out;
  for (const Resource& r : resources) {
    out += std::to_string(r.type) + " " + std::to_string(r.id) + " " + std::to_string(r.language) +
           " " + std::to_string(r.data.size()) + ";";
  }
  return out;
}

const Resource* find(const std::vector<Resource>& resources, std::uint32_t type) {
  for (const Resource& r : resources) {
    if (r.type == type) return &r;
  }
  return nullptr;
}

// One node of a version block: key, value (text for type 1, raw bytes otherwise), children.
struct VersionNode {
  std::string key;
  Bytes value;
  std::string text;
  std::vector<VersionNode> children;
};

VersionNode read_version_node(const Bytes& b, std::size_t at) {
  const std::size_t end = at + u16(b, at);
  const std::size_t value_length = u16(b, at + 2);
  const bool is_text = u16(b, at + 4) == 1;
  std::size_t p = at + 6;
  VersionNode node;
  node.key = utf16_text(b, p);
  p = align4(p);
  if (is_text) {
    std::size_t q = p;
    if (value_length > 0) node.text = utf16_text(b, q);
    p += value_length * 2;
  } else {
    node.value.assign(b.begin() + static_cast<std::ptrdiff_t>(p),
                      b.begin() + static_cast<std::ptrdiff_t>(p + value_length));
    p += value_length;
  }
  for (p = align4(p); p < end; p = align4(p + u16(b, p))) {
    node.children.push_back(read_version_node(b, p));
  }
  return node;
}

TEST(WindowsResources, TypesIdsLanguagesAndSizes) {
  std::vector<Resource> resources = read_res(read_file(QUARROW_RES_FILE));
  std::sort(resources.begin(), resources.end(),
            [](const Resource& a, const Resource& b) { return a.type < b.type; });
  const Resource* version = find(resources, 16);
  ASSERT_TRUE(version);
  EXPECT_EQ(render(resources), "3 1 1033 1128;14 32512 1033 20;16 1 1033 " +
                                   std::to_string(version->data.size()) + ";24 1 1033 334;");
}

TEST(WindowsResources, IconGroupHoldsTheOne16x16Image) {
  std::vector<Resource> resources = read_res(read_file(QUARROW_RES_FILE));
  const Resource* group = find(resources, 14);
  const Resource* icon = find(resources, 3);
  ASSERT_TRUE(group && icon);
  const Bytes& g = group->data;
  EXPECT_EQ(u16(g, 0), 0u);  // reserved
  EXPECT_EQ(u16(g, 2), 1u);  // icons
  EXPECT_EQ(u16(g, 4), 1u);  // one image
  // width, height, palette colours, reserved; planes; bits; bytes; icon id
  EXPECT_EQ(std::vector<std::uint8_t>(g.begin() + 6, g.begin() + 10),
            (std::vector<std::uint8_t>{16, 16, 0, 0}));
  EXPECT_EQ(u16(g, 10), 1u);
  EXPECT_EQ(u16(g, 12), 32u);
  EXPECT_EQ(u32(g, 14), 1128u);
  EXPECT_EQ(u16(g, 18), 1u);

  const Bytes& image = icon->data;
  EXPECT_EQ(u32(image, 0), 40u);   // header size
  EXPECT_EQ(u32(image, 4), 16u);   // width
  EXPECT_EQ(u32(image, 8), 32u);   // colour and mask halves
  EXPECT_EQ(u16(image, 12), 1u);   // planes
  EXPECT_EQ(u16(image, 14), 32u);  // bits per pixel
  EXPECT_EQ(u32(image, 16), 0u);   // uncompressed
  bool alpha_set = false;
  for (std::size_t i = 40 + 3; i < 40 + 1024; i += 4) alpha_set = alpha_set || image[i] != 0;
  EXPECT_TRUE(alpha_set);

  // The same image that the window icon is decoded from.
  Bytes ico = read_file(QUARROW_ICON_FILE);
  ASSERT_EQ(ico.size(), 22u + 1128u);
  EXPECT_EQ(Bytes(ico.begin() + 22, ico.end()), image);
}

TEST(WindowsResources, ManifestAsWritten) {
  std::vector<Resource> resources = read_res(read_file(QUARROW_RES_FILE));
  const Resource* manifest = find(resources, 24);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->data, read_file(QUARROW_MANIFEST_FILE));
  std::string text(manifest->data.begin(), manifest->data.end());
  EXPECT_NE(text.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"),
            std::string::npos);
  EXPECT_NE(text.find(R"(publicKeyToken="6595b64144ccf1df")"), std::string::npos);
}

TEST(WindowsResources, VersionBlock) {
  std::vector<Resource> resources = read_res(read_file(QUARROW_RES_FILE));
  const Resource* version = find(resources, 16);
  ASSERT_TRUE(version);
  VersionNode root = read_version_node(version->data, 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  ASSERT_EQ(root.value.size(), 52u);
  const Bytes& f = root.value;
  EXPECT_EQ(u32(f, 0), 0xFEEF04BDu);                                      // signature
  const std::vector<std::uint32_t> want_fixed = {0x00000001, 0x00020000,  // file version 0.1.2.0
                                                 0x00000001, 0x00020000,  // product version 0.1.2.0
                                                 0x3F,       0,           // flags mask, flags
                                                 0x40004,    1,           // OS, type (application)
                                                 0,          0,          0};  // subtype, date
  std::vector<std::uint32_t> fixed;
  for (std::size_t at = 8; at < 52; at += 4) fixed.push_back(u32(f, at));
  EXPECT_EQ(fixed, want_fixed);

  std::string strings;
  std::optional<std::uint32_t> translation;
  for (const VersionNode& child : root.children) {
    if (child.key == "StringFileInfo") {
      ASSERT_EQ(child.children.size(), 1u);
      EXPECT_EQ(child.children[0].key, "000004b0");
      for (const VersionNode& s : child.children[0].children) strings += s.key + "=" + s.text + ";";
    } else if (child.key == "VarFileInfo") {
      ASSERT_EQ(child.children.size(), 1u);
      EXPECT_EQ(child.children[0].key, "Translation");
      translation = u32(child.children[0].value, 0);
    }
  }
  EXPECT_EQ(strings,
            "CompanyName=Quarrow developers;FileDescription=Quarrow;FileVersion=0.1.2;"
            "LegalCopyright=Copyright (C) 2026 Quarrow developers;ProductName=Quarrow;"
            "ProductVersion=0.1.2;");
  EXPECT_EQ(translation, 0x04B00000u);  // language 0x0000, code page 0x04B0
}

}  // namespace
