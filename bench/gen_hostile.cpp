// gen_hostile: writes one hostile or broken input of an exact size, streaming, for the
// benchmark of the split's bounds (bounds_bench). In each case one construct (an attribute
// list, a name, a comment, a nesting…) takes all the bytes that the few fixed ones around it
// leave; "control" is an ordinary UTF-8 corpus (corpus.h).
//   gen_hostile --case NAME --size BYTES --out FILE
//   gen_hostile --list        (the case names, one a line, each with its shape)

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "bench/corpus.h"

namespace {

using std::string_view;

// The output file behind a buffer of 1 MiB, so that a construct of a billion bytes is
// written in large writes and never held. The first failure is kept and ends the writing.
class BufferedFile final : public base::ByteWriter {
 public:
  explicit BufferedFile(base::File& file) : file_(file) { buffer_.reserve(kCapacity); }

  [[nodiscard]] base::IoResult<std::size_t> write(std::span<const char> src) override {
    put(string_view(src.data(), src.size()));
    if (error_) return std::unexpected(*error_);
    return src.size();
  }

  void put(string_view text) {
    while (!text.empty() && !error_) {
      std::size_t n = std::min(text.size(), kCapacity - buffer_.size());
      buffer_.insert(buffer_.end(), text.begin(), text.begin() + n);
      text.remove_prefix(n);
      if (buffer_.size() == kCapacity) flush();
    }
  }

  // Appends `count` copies of c.
  void fill(char c, std::uint64_t count) {
    while (count > 0 && !error_) {
      std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(count, kCapacity - buffer_.size()));
      buffer_.insert(buffer_.end(), n, c);
      count -= n;
      if (buffer_.size() == kCapacity) flush();
    }
  }

  // Writes out what is buffered; the first failure of any write, as the system's text.
  [[nodiscard]] base::Status finish() {
    flush();
    if (error_) return std::unexpected(error_->message);
    return {};
  }

 private:
  static constexpr std::size_t kCapacity = 1 << 20;

  void flush() {
    std::span<const char> rest(buffer_);
    while (!rest.empty() && !error_) {
      auto n = file_.write(rest);
      if (!n && n.error().kind == base::IoErrorKind::kInterrupted) continue;
      if (!n) {
        error_ = n.error();
      } else if (*n == 0) {
        error_ = base::IoError{base::IoErrorKind::kWriteZero, "the write accepted no byte"};
      } else {
        rest = rest.subspan(*n);
      }
    }
    buffer_.clear();
  }

  base::File& file_;
  std::vector<char> buffer_;
  std::optional<base::IoError> error_;
};

std::uint64_t digits(std::uint64_t n) { return fmt::formatted_size("{}", n); }

// Attributes of 1,000 bytes each, ` aK="xxx…"`, the last one shorter; what is too short for
// an attribute is white space before the tag's end.
void write_attributes(BufferedFile& out, std::uint64_t bytes) {
  constexpr std::uint64_t kAttributeBytes = 1000;
  for (std::uint64_t k = 0; bytes > 0; ++k) {
    const std::uint64_t fixed = 2 + digits(k) + 3;  // ` a`, K, `="` and `"`
    const std::uint64_t take = std::min(bytes, kAttributeBytes);
    if (take <= fixed) {
      out.fill(' ', bytes);
      return;
    }
    out.put(fmt::format(" a{}=\"", k));
    out.fill('x', take - fixed);
    out.put("\"");
    bytes -= take;
  }
}

// Elements `<NAME>xxx…</NAME>` of `each` bytes, the last one shorter, then white space.
void write_elements(BufferedFile& out, std::uint64_t bytes, string_view name, std::uint64_t each) {
  const std::uint64_t fixed = 2 * name.size() + 5;  // `<NAME>` and `</NAME>`
  while (bytes > fixed) {
    const std::uint64_t take = std::min(bytes, each);
    out.put("<");
    out.put(name);
    out.put(">");
    out.fill('x', take - fixed);
    out.put("</");
    out.put(name);
    out.put(">");
    bytes -= take;
  }
  out.fill(' ', bytes);
}

// Children `<x>xxx…</x>` of 100 bytes each, the last one shorter, then white space.
void write_small_children(BufferedFile& out, std::uint64_t bytes) {
  write_elements(out, bytes, "x", 100);
}

// The rest of a root start tag of 94,999,000 bytes (`<r` stands before, attributes fill it),
// then records `<rec>xxx…</rec>` of 1,000 bytes each, the last one shorter, then white space.
// The tag alone puts a part past the size at which it is closed, so the split stops at the
// end of the first record, which it takes for a record too large; before that it keeps the
// tag whole and writes it out.
void write_large_root_tag_and_records(BufferedFile& out, std::uint64_t bytes) {
  constexpr std::uint64_t kTagRest = 94'999'000 - 3;  // but `<r` and `>`
  write_attributes(out, kTagRest);
  out.put(">");
  write_elements(out, bytes - kTagRest - 1, "rec", 1'000);
}

// Fill the construct with one character.
template <char kC>
void fill_with(BufferedFile& out, std::uint64_t bytes) {
  out.fill(kC, bytes);
}

// A start tag and an end tag whose names take half the bytes each; `>1</` and `>` between.
void write_long_names(BufferedFile& out, std::uint64_t bytes) {
  const std::uint64_t name = (bytes - 5) / 2;
  out.fill('a', name);
  out.put(">1</");
  out.fill('a', name);
  out.put(">");
  out.fill(' ', (bytes - 5) % 2);
}

// One record nested as deep as the bytes go: `<a>` as often as `</a>`, then white space.
void write_nesting(BufferedFile& out, std::uint64_t bytes) {
  const std::uint64_t depth = bytes / 7;
  for (std::uint64_t i = 0; i < depth; ++i) out.put("<a>");
  for (std::uint64_t i = 0; i < depth; ++i) out.put("</a>");
  out.fill(' ', bytes % 7);
}

// The same with names of 50,000 bytes, the longest the reader takes: the outer names soon
// fill the name stack's memory and move to its file.
void write_long_name_nesting(BufferedFile& out, std::uint64_t bytes) {
  constexpr std::uint64_t kName = 50'000, kLevel = 2 * kName + 5;  // `<`, `>`, `</` and `>`
  const std::uint64_t depth = bytes / kLevel;
  for (std::uint64_t i = 0; i < depth; ++i) {
    out.put("<");
    out.fill('n', kName);
    out.put(">");
  }
  for (std::uint64_t i = 0; i < depth; ++i) {
    out.put("</");
    out.fill('n', kName);
    out.put(">");
  }
  out.fill(' ', bytes % kLevel);
}

// A file is `head`, the construct, `tail`: the construct takes the bytes that the other two
// leave, at least `least`.
struct HostileCase {
  string_view name;
  string_view head, tail;
  string_view construct;  // what the construct is, for --list
  std::uint64_t least;
  void (*write)(BufferedFile& out, std::uint64_t bytes);  // writes exactly `bytes` bytes
};

constexpr std::array kCases = {
    HostileCase{"root-attributes", "<r", "><rec>1</rec></r>", " a0=\"xxx…\" a1=\"…\" …", 1,
                write_attributes},
    HostileCase{"declaration-pad", "<?xml version=\"1.0\" pad=\"", "\"?><r><rec>1</rec></r>",
                "xxx…", 1, fill_with<'x'>},
    HostileCase{"long-name", "<r><", "</r>", "aaa…>1</aaa…>", 7, write_long_names},
    HostileCase{"long-empty-name", "<r><", "/></r>", "aaa…", 1, fill_with<'a'>},
    HostileCase{"cut-name", "<r><", "", "aaa… to the end of the file", 1, fill_with<'a'>},
    HostileCase{"basic-info", "<r><总账基础信息>", "</总账基础信息><rec>1</rec></r>",
                "<x>xxx…</x><x>…</x>…", 0, write_small_children},
    HostileCase{"comment", "<!--", "--><r><rec>1</rec></r>", "xxx…", 0, fill_with<'x'>},
    HostileCase{"pi", "<?pi ", "?><r><rec>1</rec></r>", "xxx…", 0, fill_with<'x'>},
    HostileCase{"doctype", "<!DOCTYPE r [<!ENTITY e \"", "\">]><r><rec>1</rec></r>", "xxx…", 0,
                fill_with<'x'>},
    HostileCase{"root-tag-records", "<r", "</r>",
                " a0=\"xxx…\" … (94,999,000 bytes in all)><rec>xxx…</rec><rec>…</rec>…", 94'999'010,
                write_large_root_tag_and_records},
    HostileCase{"nesting", "<r>", "</r>", "<a><a>…</a></a>, as deep as the bytes go", 7,
                write_nesting},
    HostileCase{"long-name-nesting", "<r>", "</r>",
                "<nnn…><nnn…>…</nnn…></nnn…>, names of 50,000 bytes, as deep as the bytes go",
                100'005, write_long_name_nesting},
    HostileCase{"end-tag-space", "<r><rec>1</rec", "></r>", "white space", 0, fill_with<' '>},
};

constexpr string_view kUsage =
    "usage: gen_hostile --case NAME --size BYTES --out FILE\n"
    "       gen_hostile --list\n";

std::optional<std::uint64_t> parse_number(string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

int fail(string_view message) {
  fmt::print(stderr, "gen_hostile: {}\n{}", message, kUsage);
  return 2;
}

// Writes the case `name` of exactly `size` bytes into out.
base::Status generate(string_view name, std::uint64_t size, BufferedFile& out) {
  if (name == "control") {
    return bench::generate_corpus({bench::CorpusEncoding::kUtf8, size, 1}, out);
  }
  auto found = std::find_if(kCases.begin(), kCases.end(),
                            [&](const HostileCase& c) { return c.name == name; });
  if (found == kCases.end()) return std::unexpected(fmt::format("unknown case {}", name));
  const std::uint64_t fixed = found->head.size() + found->tail.size();
  if (size < fixed + found->least) {
    return std::unexpected(fmt::format("{} needs at least {} bytes", name, fixed + found->least));
  }
  out.put(found->head);
  found->write(out, size - fixed);
  out.put(found->tail);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && string_view(argv[1]) == "--list") {
    for (const HostileCase& c : kCases) {
      fmt::print("{:<18} {}[{}]{}\n", c.name, c.head, c.construct, c.tail);
    }
    fmt::print("{:<18} {}\n", "control", "an ordinary UTF-8 corpus (gen_corpus --encoding utf8)");
    return 0;
  }
  std::string name, out_path;
  std::optional<std::uint64_t> size;
  for (int i = 1; i < argc; ++i) {
    string_view flag = argv[i];
    if (i + 1 >= argc) return fail(fmt::format("{} needs a value", flag));
    string_view value = argv[++i];
    if (flag == "--case") {
      name = value;
    } else if (flag == "--size") {
      size = parse_number(value);
      if (!size) return fail(fmt::format("--size wants a byte count, not {}", value));
    } else if (flag == "--out") {
      out_path = value;
    } else {
      return fail(fmt::format("unknown option {}", flag));
    }
  }
  if (name.empty() || !size || out_path.empty()) return fail("--case, --size and --out are needed");

  auto file = base::File::create_for_write(out_path);
  if (!file) {
    fmt::print(stderr, "gen_hostile: cannot create {}: {}\n", out_path, file.error());
    return 1;
  }
  BufferedFile out(*file);
  auto done = generate(name, *size, out);
  if (done) done = out.finish();
  file->close();
  if (!done) {
    std::remove(out_path.c_str());
    fmt::print(stderr, "gen_hostile: {}\n", done.error());
    return 1;
  }
  return 0;
}
