#include "transcode/cjk_tables.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "transcode/icu_decoder.h"

namespace transcode {
namespace {

struct ByteRange {
  unsigned first, last;
};
using Ranges = std::span<const ByteRange>;

bool contains(Ranges ranges, unsigned byte) {
  for (const ByteRange& range : ranges) {
    if (byte >= range.first && byte <= range.last) return true;
  }
  return false;
}

// A two-byte form of the standard: a lead byte, then a trail byte. Any other second byte is
// malformed (gb18030's 0x30..0x39 aside, which start its four-byte form).
struct PairForm {
  Ranges leads;
  Ranges trails;
};

// The standard's byte layout of one encoding: which bytes may follow which. The mappings
// themselves come from the ICU-based decoder.
struct Layout {
  std::span<const PairForm> pairs = {};
  // EUC-JP's JIS X 0212 form: the prefix byte 0x8F, a middle byte, a trail byte.
  int three_byte_prefix = -1;
  Ranges middles = {};
  Ranges three_byte_trails = {};
  bool four_byte = false;  // gb18030's four-byte form
};

constexpr ByteRange kHighBytes[] = {{0x81, 0xFE}};

constexpr ByteRange kEucBytes[] = {{0xA1, 0xFE}};

constexpr ByteRange kGb18030Trails[] = {{0x40, 0x7E}, {0x80, 0xFE}};
constexpr PairForm kGb18030Pairs[] = {{kHighBytes, kGb18030Trails}};
constexpr Layout kGb18030Layout{.pairs = kGb18030Pairs, .four_byte = true};

constexpr ByteRange kBig5Trails[] = {{0x40, 0x7E}, {0xA1, 0xFE}};
constexpr PairForm kBig5Pairs[] = {{kHighBytes, kBig5Trails}};
constexpr Layout kBig5Layout{.pairs = kBig5Pairs};

constexpr ByteRange kEucKrTrails[] = {{0x41, 0xFE}};
constexpr PairForm kEucKrPairs[] = {{kHighBytes, kEucKrTrails}};
constexpr Layout kEucKrLayout{.pairs = kEucKrPairs};

constexpr ByteRange kShiftJisLeads[] = {{0x81, 0x9F}, {0xE0, 0xFC}};
constexpr ByteRange kShiftJisTrails[] = {{0x40, 0x7E}, {0x80, 0xFC}};
constexpr PairForm kShiftJisPairs[] = {{kShiftJisLeads, kShiftJisTrails}};
constexpr Layout kShiftJisLayout{.pairs = kShiftJisPairs};

// EUC-JP: 0x8E and a half-width katakana byte; JIS X 0208 in two bytes; 0x8F and JIS X 0212
// in two more.
constexpr ByteRange kEucJpKanaLead[] = {{0x8E, 0x8E}};
constexpr ByteRange kEucJpKana[] = {{0xA1, 0xDF}};
constexpr PairForm kEucJpPairs[] = {{kEucJpKanaLead, kEucJpKana}, {kEucBytes, kEucBytes}};
constexpr Layout kEucJpLayout{.pairs = kEucJpPairs,
                              .three_byte_prefix = 0x8F,
                              .middles = kEucBytes,
                              .three_byte_trails = kEucBytes};

// gb18030's four-byte codes: pointer = (((b1 - 0x81) * 10 + b2 - 0x30) * 126 + b3 - 0x81) * 10
// + b4 - 0x30; those of the Basic Multilingual Plane end at pointer 39419.
constexpr std::size_t kFourByteBmpCodes = 39420;

std::array<char, 4> four_byte_code(std::size_t pointer) {
  return {static_cast<char>(0x81 + pointer / 12600), static_cast<char>(0x30 + pointer / 1260 % 10),
          static_cast<char>(0x81 + pointer / 10 % 126), static_cast<char>(0x30 + pointer % 10)};
}

// The ICU-based decoder, asked questions: each with a decoder of its own, or in a row with
// one that is opened again after each refusal (it is not to be used after malformed input).
class Reference {
 public:
  explicit Reference(Encoding encoding) : encoding_(encoding) {}

  // The UTF-8 of `bytes` decoded in one call of a decoder of its own; nullopt when they are
  // malformed. Sets broken() when the converter cannot be opened.
  std::optional<std::string> decode(std::string_view bytes, bool last) {
    auto decoder = IcuDecoder::open(encoding_);
    if (!decoder) {
      broken_ = true;
      return std::nullopt;
    }
    return call(*decoder, bytes, last);
  }

  // The UTF-8 of `bytes`, which follow the bytes of the previous next(), decoded in one call
  // that is not the last; nullopt when they are malformed, and the next call starts anew.
  std::optional<std::string> next(std::string_view bytes) {
    if (!row_) {
      auto decoder = IcuDecoder::open(encoding_);
      if (!decoder) {
        broken_ = true;
        return std::nullopt;
      }
      row_ = std::move(*decoder);
    }
    auto utf8 = call(*row_, bytes, false);
    if (!utf8) row_.reset();
    return utf8;
  }

  bool broken() const { return broken_; }

 private:
  static std::optional<std::string> call(IcuDecoder& decoder, std::string_view bytes, bool last) {
    std::string out(3 * bytes.size() + 16, '\0');
    const std::ptrdiff_t n = decoder.decode(bytes, out.data(), last);
    if (n < 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }

  Encoding encoding_;
  std::optional<IcuDecoder> row_;
  bool broken_ = false;
};

// Builds the tables of one encoding; every step answers false when the reference's answers do
// not fit the layout.
class Builder {
 public:
  Builder(Encoding encoding, const Layout& layout) : reference_(encoding), layout_(layout) {}

  std::unique_ptr<CjkTables> build() {
    tables_->entries.assign(256, kError);
    if (!first_bytes() || (layout_.four_byte && !four_byte_codes()) || reference_.broken()) {
      return nullptr;
    }
    return std::move(tables_);
  }

 private:
  // The entry that ends a sequence decoding to `utf8`; false when there is nothing to end.
  bool ending(std::string_view utf8, CjkEntry& entry) {
    if (utf8.size() >= 1 && utf8.size() <= 3) {
      std::uint32_t bytes = 0;
      for (std::size_t i = 0; i < utf8.size(); ++i) {
        bytes |= std::uint32_t{static_cast<unsigned char>(utf8[i])} << (8 * i);
      }
      entry = cjk_entry(static_cast<std::uint32_t>(utf8.size()), bytes);
      return true;
    }
    const std::size_t offset = tables_->long_utf8.size();
    if (utf8.empty() || utf8.size() > 7 || offset >= (1u << 21)) return false;
    tables_->long_utf8 += utf8;
    entry = cjk_entry(kLong, static_cast<std::uint32_t>(offset << 3 | utf8.size()));
    return true;
  }

  // Sets out[i] to the entry of the i-th code of `codes`, all `width` bytes long and each a
  // complete sequence of the layout. Decodes them together and, where the reference refuses
  // some or the characters do not pair up with the codes one to one, one by one.
  bool derive(std::string_view codes, std::size_t width, std::span<CjkEntry> out) {
    if (const auto utf8 = reference_.decode(codes, true)) {
      std::vector<std::string_view> chars;
      for (std::size_t i = 0; i < utf8->size();) {
        const std::size_t len = base::utf8_sequence_length(static_cast<unsigned char>((*utf8)[i]));
        if (len == 0 || i + len > utf8->size()) return false;
        chars.push_back(std::string_view(*utf8).substr(i, len));
        i += len;
      }
      if (chars.size() == out.size()) {
        for (std::size_t i = 0; i < out.size(); ++i) {
          if (!ending(chars[i], out[i])) return false;
        }
        return true;
      }
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto utf8 = reference_.next(codes.substr(i * width, width));
      // A complete code that gives nothing is held: it would not fit the automaton.
      if (utf8 && !ending(*utf8, out[i])) return false;
      if (!utf8) out[i] = kError;
    }
    return true;
  }

  // A new state of 256 entries, all kError; its offset.
  std::uint32_t new_state() {
    const auto offset = static_cast<std::uint32_t>(tables_->entries.size());
    tables_->entries.resize(offset + 256, kError);
    return offset;
  }

  // Fills the state at `offset` for the sequences that `prefix` and one byte of `trails` make.
  bool trail_bytes(std::string_view prefix, Ranges trails, std::uint32_t offset) {
    std::string codes;
    std::vector<unsigned> bytes;
    for (unsigned b = 0; b < 256; ++b) {
      if (!contains(trails, b)) continue;
      codes += prefix;
      codes += static_cast<char>(b);
      bytes.push_back(b);
    }
    std::vector<CjkEntry> found(bytes.size());
    if (!derive(codes, prefix.size() + 1, found)) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) tables_->entries[offset + bytes[i]] = found[i];
    return true;
  }

  // The first state: what each byte does alone, and the states of the sequences it starts.
  bool first_bytes() {
    for (unsigned b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      const auto alone = reference_.decode(byte, false);
      if (!alone) continue;  // malformed on its own: kError
      CjkEntry entry = kError;
      if (!alone->empty()) {
        if (!ending(*alone, entry)) return false;
      } else if (!sequence_start(b, entry)) {
        return false;
      }
      tables_->entries[b] = entry;
    }
    // The decoder copies ASCII runs without looking them up.
    for (unsigned b = 0; b < 0x80; ++b) {
      if (tables_->entries[b] != cjk_entry(1, b)) return false;
    }
    return true;
  }

  // The entry of `lead`, a byte that the reference holds for what follows.
  bool sequence_start(unsigned lead, CjkEntry& entry) {
    const std::string prefix(1, static_cast<char>(lead));
    const std::uint32_t offset = new_state();
    entry = cjk_entry(kNext, offset);
    if (static_cast<int>(lead) == layout_.three_byte_prefix) {
      for (unsigned middle = 0; middle < 256; ++middle) {
        if (!contains(layout_.middles, middle)) continue;
        const std::string pair = prefix + static_cast<char>(middle);
        const auto held = reference_.decode(pair, false);
        if (!held) continue;  // kError
        if (!held->empty()) return false;
        const std::uint32_t next = new_state();
        tables_->entries[offset + middle] = cjk_entry(kNext, next);
        if (!trail_bytes(pair, layout_.three_byte_trails, next)) return false;
      }
      return true;
    }
    for (const PairForm& form : layout_.pairs) {
      if (!contains(form.leads, lead)) continue;
      if (!trail_bytes(prefix, form.trails, offset)) return false;
      if (layout_.four_byte) {
        for (unsigned b = 0x30; b <= 0x39; ++b) {
          tables_->entries[offset + b] = cjk_entry(kFourByte, 0);
        }
      }
      return true;
    }
    return false;  // held by the reference, but no form of the layout starts with it
  }

  bool four_byte_codes() {
    constexpr std::size_t kBlock = 1260;  // the codes of one first and second byte
    tables_->four_byte_bmp.assign(kFourByteBmpCodes, kError);
    for (std::size_t first = 0; first < kFourByteBmpCodes; first += kBlock) {
      const std::size_t count = std::min(kBlock, kFourByteBmpCodes - first);
      std::string codes;
      for (std::size_t pointer = first; pointer < first + count; ++pointer) {
        const auto code = four_byte_code(pointer);
        codes.append(code.data(), code.size());
      }
      if (!derive(codes, 4, std::span(tables_->four_byte_bmp).subspan(first, count))) return false;
    }
    return true;
  }

  Reference reference_;
  const Layout& layout_;
  std::unique_ptr<CjkTables> tables_ = std::make_unique<CjkTables>();
};

const Layout* layout_of(Encoding encoding) {
  switch (encoding) {
    case Encoding::kGbk:
    case Encoding::kGb18030:
      return &kGb18030Layout;
    case Encoding::kBig5:
      return &kBig5Layout;
    case Encoding::kEucKr:
      return &kEucKrLayout;
    case Encoding::kShiftJis:
      return &kShiftJisLayout;
    case Encoding::kEucJp:
      return &kEucJpLayout;
    default:
      return nullptr;
  }
}

std::unique_ptr<CjkTables> build_tables(Encoding encoding) {
  const Layout* layout = layout_of(encoding);
  return layout == nullptr ? nullptr : Builder(encoding, *layout).build();
}

}  // namespace

bool has_cjk_tables(Encoding encoding) { return layout_of(encoding) != nullptr; }

const CjkTables* cjk_tables(Encoding encoding) {
  // Each encoding's tables on its first use; GBK decodes with the gb18030 decoder.
  static std::array<std::once_flag, kEncodingCount> once;
  static std::array<std::unique_ptr<CjkTables>, kEncodingCount> tables;
  if (encoding == Encoding::kGbk) encoding = Encoding::kGb18030;
  const auto at = static_cast<std::size_t>(encoding);
  std::call_once(once[at], [&] { tables[at] = build_tables(encoding); });
  return tables[at].get();
}

}  // namespace transcode
