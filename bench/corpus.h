// A generator of synthetic accounting-data exports in the national-standard interface backup
// shape, for benchmarks and for tests that need large inputs. The output is deterministic for
// given options and exactly as long as asked. It checks nothing about the split itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/io.h"
#include "base/result.h"

namespace bench {

enum class CorpusEncoding {
  kUtf8,     // UTF-8 without byte-order mark, declared "UTF-8"
  kUtf8Bom,  // UTF-8 with byte-order mark, declared "UTF-8"
  kGbk,      // GBK, declared "GBK"; every character used is representable in GBK
  kUtf16Le,  // UTF-16LE with byte-order mark, declared "UTF-16"
  // Big5, declared "Big5"; the simplified characters that Big5 lacks are written as 中, so
  // the text keeps its mix of one- and two-byte characters
  kBig5,
};

struct CorpusOptions {
  CorpusEncoding encoding = CorpusEncoding::kUtf8;
  std::uint64_t size = 0;  // exact length of the output in bytes
  std::uint64_t seed = 1;  // the same seed, size and encoding give the same bytes
};

// The encoding named on the command line: "utf8", "utf8-bom", "gbk", "utf16le" or "big5".
[[nodiscard]] std::optional<CorpusEncoding> parse_corpus_encoding(std::string_view name);

// Writes one well-formed document of exactly `options.size` bytes into `out`: declaration,
// a comment, the root element with attributes, the 19 basic-information sections (the
// chart of accounts with up to thousands of entries, their counts growing with the size),
// then 记账凭证 records up to the size, white space before the root's end tag filling the
// last bytes. Fails, before writing anything, when the size is below what the header and the
// closing tag need or is odd for UTF-16; and when `out` fails, with its message.
[[nodiscard]] base::Status generate_corpus(const CorpusOptions& options, base::ByteWriter& out);

}  // namespace bench
