// The table decoder against the ICU-based decoder that it replaces, which stays here as the
// reference: call by call, the same UTF-8 and the same refusals.
#include "transcode/cjk_decoder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "transcode/decoder.h"
#include "transcode/icu_decoder.h"
#include "transcode/test_support.h"

namespace transcode {
namespace {

// What one decode call answered: the UTF-8 it wrote, or nullopt for malformed input.
using Answer = std::optional<std::string>;

// Where a character of the UTF-8 text `text` begins, at `at` or before.
std::size_t char_start(std::string_view text, std::size_t at) {
  at = std::min(at, text.size());
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// The answer as code points from UTF-8 byte `from` on, a dozen of them or so.
std::string render(const Answer& answer, std::size_t from = 0) {
  if (!answer) return "malformed";
  const std::string_view text = std::string_view(*answer).substr(char_start(*answer, from));
  const std::size_t shown = char_start(text, 36);
  return fmt::format("{}\"{}{}\"", from > 0 ? "... " : "",
                     testing::code_points(text.substr(0, shown)),
                     shown < text.size() ? " ..." : "");
}

// The bytes in hexadecimal, the first 24 of a long run only.
std::string hex(std::string_view bytes) {
  std::string text;
  for (const char b : bytes.substr(0, 24)) {
    text += fmt::format("{:02X}", static_cast<unsigned char>(b));
  }
  if (bytes.size() > 24) text += fmt::format("... ({} bytes)", bytes.size());
  return text;
}

// One decoder of either kind, opened when first needed and again after a refusal (neither
// may be used after one).
template <class Open, class Call>
class Stream {
 public:
  Stream(Open open, Call call) : open_(open), call_(call) {}

  Answer decode(std::string_view bytes, bool last) {
    if (!decoder_) decoder_.emplace(open_());
    out_.resize(std::max(out_.size(), Decoder::max_output(bytes.size())));
    Answer answer = call_(*decoder_, bytes, out_, last);
    if (!answer) decoder_.reset();
    return answer;
  }

 private:
  Open open_;
  Call call_;
  std::optional<std::invoke_result_t<Open&>> decoder_;
  std::string out_;
};

// The decoder under test: the product's decoder of `encoding`, which must be the table one.
auto tested(Encoding encoding) {
  return Stream(
      [encoding] { return *Decoder::for_encoding(encoding); },
      [](Decoder& decoder, std::string_view bytes, std::string& out, bool last) -> Answer {
        const DecodeResult r = decoder.decode(bytes, out, last);
        if (r.malformed) return std::nullopt;
        return out.substr(0, r.written);
      });
}

// The reference: today's ICU-based decoder of `encoding`.
auto reference(Encoding encoding) {
  return Stream([encoding] { return std::move(*IcuDecoder::open(encoding)); },
                [](IcuDecoder& decoder, std::string_view bytes, std::string& out, bool last) {
                  const std::ptrdiff_t n = decoder.decode(bytes, out.data(), last);
                  return n < 0 ? Answer() : Answer(out.substr(0, static_cast<std::size_t>(n)));
                });
}

// The reference's answer from a decoder of its own.
Answer fresh_reference(Encoding encoding, std::string_view bytes, bool last) {
  return reference(encoding).decode(bytes, last);
}

// The table decoder's answer from a decoder of its own, made without the product's wrapper
// (whose making costs more than the call).
Answer fresh_tested(Encoding encoding, std::string_view bytes, bool last) {
  std::string out(Decoder::max_output(bytes.size()), '\0');
  const std::ptrdiff_t n = CjkDecoder(cjk_tables(encoding)).decode(bytes, out.data(), last);
  if (n < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Collects the differences; a test fails on the first few and counts the rest.
class Differences {
 public:
  void check(std::string_view bytes, bool last, const Answer& got, const Answer& want) {
    if (got == want) return;
    // Both texts are shown from where they part.
    std::size_t from = 0;
    if (got && want) {
      from = static_cast<std::size_t>(std::ranges::mismatch(*got, *want).in1 - got->begin());
    }
    if (++count_ <= 10) {
      ADD_FAILURE() << hex(bytes) << (last ? " (last)" : "") << ": table decoder "
                    << render(got, from) << ", reference " << render(want, from);
    }
  }
  ~Differences() { EXPECT_EQ(count_, 0) << "differences in all"; }

 private:
  int count_ = 0;
};

// The encodings that the table decoder serves, by their tables: GBK decodes as gb18030.
const Encoding kTableEncodings[] = {Encoding::kGb18030, Encoding::kBig5, Encoding::kEucKr,
                                    Encoding::kShiftJis, Encoding::kEucJp};

std::string bytes_of(std::initializer_list<unsigned> values) {
  std::string bytes;
  for (const unsigned v : values) bytes += static_cast<char>(v);
  return bytes;
}

TEST(CjkDecoder, ServesEveryEncodingThatHasTables) {
  for (const Encoding encoding : kTableEncodings) {
    SCOPED_TRACE(encoding_name(encoding));
    EXPECT_TRUE(has_cjk_tables(encoding));
    EXPECT_NE(cjk_tables(encoding), nullptr);
  }
  EXPECT_EQ(cjk_tables(Encoding::kGbk), cjk_tables(Encoding::kGb18030));
  EXPECT_FALSE(has_cjk_tables(Encoding::kIso2022Jp));
  EXPECT_EQ(cjk_tables(Encoding::kIso2022Jp), nullptr);
}

// Every byte alone and every byte pair. Each is decoded as a call that is not the last, by
// long-lived decoders where the table decoder takes it; what they hold then is completed by
// bytes that end the sequence (or, where none can, that both refuse). A refusal, and the last
// call of bytes that the table decoder holds, are asked of decoders of their own. A pair whose
// first byte is a character alone and whose second is held is asked as a last call for a few
// first bytes only: it is that character and then the second byte alone, asked on its own.
TEST(CjkDecoder, AnswersEveryByteAndBytePairAsTheReference) {
  const std::string completions[] = {bytes_of({0x40}), bytes_of({0xA1}), bytes_of({0x81, 0x30}),
                                     bytes_of({0x30}), bytes_of({0xA1, 0xA1})};
  const std::string refused = bytes_of({0xFF});
  for (const Encoding encoding : kTableEncodings) {
    SCOPED_TRACE(encoding_name(encoding));
    auto table = tested(encoding);
    auto ref = reference(encoding);
    Differences differences;
    auto compare = [&](const std::string& bytes, bool ask_last) {
      const Answer taken = fresh_tested(encoding, bytes, false);
      if (!taken) {
        differences.check(bytes, false, taken, fresh_reference(encoding, bytes, false));
        return;
      }
      differences.check(bytes, false, table.decode(bytes, false), ref.decode(bytes, false));
      const Answer ended = fresh_tested(encoding, bytes, true);
      if (ended) return;
      const auto complete = std::ranges::find_if(completions, [&](const std::string& rest) {
        return fresh_tested(encoding, bytes + rest, true).has_value();
      });
      const std::string& rest = complete != std::end(completions) ? *complete : refused;
      differences.check(bytes + rest, false, table.decode(rest, false), ref.decode(rest, false));
      if (ask_last) differences.check(bytes, true, ended, fresh_reference(encoding, bytes, true));
    };
    std::array<bool, 256> alone{};  // whether the byte is a character alone
    for (unsigned a = 0; a < 256; ++a) {
      compare(bytes_of({a}), true);
      alone[a] = fresh_tested(encoding, bytes_of({a}), true).has_value();
    }
    const std::array<unsigned, 3> some_firsts = {0x00, 0x41, 0x7F};
    for (unsigned a = 0; a < 256; ++a) {
      const bool some =
          std::ranges::find(some_firsts, a) != some_firsts.end() || (a >= 0x80 && alone[a]);
      for (unsigned b = 0; b < 256; ++b) compare(bytes_of({a, b}), !alone[a] || some);
    }
  }
}

// gb18030's four-byte codes: pointer = (((b1 - 0x81) * 10 + b2 - 0x30) * 126 + b3 - 0x81) * 10
// + b4 - 0x30.
std::string four_byte_code(std::uint32_t pointer) {
  return bytes_of({0x81 + pointer / 12600, 0x30 + pointer / 1260 % 10, 0x81 + pointer / 10 % 126,
                   0x30 + pointer % 10});
}

// Every four-byte code of gb18030. The codes that the table decoder decodes are compared by
// blocks of one first and second byte; of those it refuses (the pointers above the Basic
// Multilingual Plane's, up to the supplementary planes', and those past U+10FFFF), all codes
// of the blocks where decoding stops or starts, and every 997th code elsewhere, each asked of
// a reference of its own.
TEST(CjkDecoder, AnswersEveryFourByteGb18030CodeAsTheReference) {
  constexpr std::uint32_t kCodes = 126 * 10 * 126 * 10;
  constexpr std::uint32_t kBlock = 1260;
  auto table = tested(Encoding::kGb18030);
  auto ref = reference(Encoding::kGb18030);
  Differences differences;
  std::uint32_t refused = 0;
  for (std::uint32_t first = 0; first < kCodes; first += kBlock) {
    std::string codes, utf8;
    std::vector<std::uint32_t> refusals;
    for (std::uint32_t pointer = first; pointer < first + kBlock; ++pointer) {
      const std::string code = four_byte_code(pointer);
      const Answer answer = table.decode(code, false);
      if (answer) {
        codes += code;
        utf8 += *answer;
      } else {
        refusals.push_back(pointer);
      }
    }
    if (const Answer want = ref.decode(codes, false); want != Answer(utf8)) {
      differences.check(codes, false, utf8, want);
      // Name the codes that differ alone.
      for (std::size_t at = 0; at < codes.size(); at += 4) {
        const std::string code = codes.substr(at, 4);
        differences.check(code, false, fresh_tested(Encoding::kGb18030, code, false),
                          fresh_reference(Encoding::kGb18030, code, false));
      }
    }
    const bool edge = !refusals.empty() && refusals.size() < kBlock;
    for (const std::uint32_t pointer : refusals) {
      if (edge || refused++ % 997 == 0) {
        const std::string code = four_byte_code(pointer);
        differences.check(code, false, std::nullopt,
                          fresh_reference(Encoding::kGb18030, code, false));
      }
    }
  }
  EXPECT_GT(refused, 400'000u);
}

// A third or fourth byte that cannot follow is refused as it arrives; one that can is held.
TEST(CjkDecoder, AnswersEveryThirdAndFourthGb18030ByteAsTheReference) {
  Differences differences;
  for (const std::string& prefix : {bytes_of({0x81, 0x30}), bytes_of({0x84, 0x31}),
                                    bytes_of({0x90, 0x30}), bytes_of({0xFE, 0x39})}) {
    for (unsigned b = 0; b < 256; ++b) {
      for (const std::string& bytes : {prefix + static_cast<char>(b),
                                       prefix + static_cast<char>(0xA5) + static_cast<char>(b)}) {
        for (const bool last : {false, true}) {
          differences.check(bytes, last, fresh_tested(Encoding::kGb18030, bytes, last),
                            fresh_reference(Encoding::kGb18030, bytes, last));
        }
      }
    }
  }
}

// The characters of `encoding` that are not ASCII and that the table decoder decodes: every
// one of one and two bytes, and a spread of the longer ones.
std::vector<std::string> characters_of(Encoding encoding) {
  std::vector<std::string> chars;
  auto keep = [&](const std::string& bytes) {
    if (fresh_tested(encoding, bytes, true)) chars.push_back(bytes);
  };
  for (unsigned a = 0x80; a < 256; ++a) {
    keep(bytes_of({a}));
    for (unsigned b = 0; b < 256; ++b) keep(bytes_of({a, b}));
  }
  if (encoding == Encoding::kGb18030) {
    for (std::uint32_t pointer = 0; pointer < 126 * 10 * 126 * 10; pointer += 331) {
      keep(four_byte_code(pointer));
    }
  }
  return chars;
}

// Sequences that are malformed on their own, or when the input ends after them.
struct Fault {
  std::string_view name;
  std::string bytes;
};

std::vector<Fault> faults_of(Encoding encoding) {
  const unsigned lead = encoding == Encoding::kShiftJis ? 0x88 : 0xB0;
  std::vector<Fault> faults = {{"FF byte", bytes_of({0xFF})},
                               {"lead before a space", bytes_of({lead, 0x20})},
                               {"lead before 7F", bytes_of({lead, 0x7F})}};
  switch (encoding) {
    case Encoding::kGb18030:
      faults.push_back({"four-byte code above the BMP's", bytes_of({0x84, 0x31, 0xA5, 0x30})});
      faults.push_back({"four-byte code past U+10FFFF", bytes_of({0xE3, 0x32, 0x9A, 0x36})});
      faults.push_back({"four-byte code with a bad third byte", bytes_of({0x81, 0x30, 0x20})});
      faults.push_back(
          {"four-byte code with a bad fourth byte", bytes_of({0x81, 0x30, 0x81, 0x41})});
      break;
    case Encoding::kBig5:
      faults.push_back({"80 byte", bytes_of({0x80})});
      faults.push_back({"unmapped code of row 81", bytes_of({0x81, 0x40})});
      break;
    case Encoding::kEucKr:
      faults.push_back({"user-defined row C9", bytes_of({0xC9, 0xA1})});
      break;
    case Encoding::kShiftJis:
      faults.push_back({"A0 byte", bytes_of({0xA0})});
      break;
    case Encoding::kEucJp:
      faults.push_back({"JIS X 0212 with a bad third byte", bytes_of({0x8F, 0xA2, 0x20})});
      faults.push_back({"IBM row F3 of JIS X 0212", bytes_of({0x8F, 0xF3, 0xA1})});
      faults.push_back({"8E before E0", bytes_of({0x8E, 0xE0})});
      break;
    default:
      break;
  }
  return faults;
}

// Streams of ASCII runs and characters, each cut into chunks, some with one fault placed a few
// bytes before, on or after a chunk's edge, some ending inside a character; decoded call by
// call, by chunks of the transcoding reader's 16,384 bytes and of random sizes. Fixed seeds.
TEST(CjkDecoder, DecodesRandomStreamsCallByCallAsTheReference) {
  for (const Encoding encoding : kTableEncodings) {
    SCOPED_TRACE(encoding_name(encoding));
    const std::vector<std::string> chars = characters_of(encoding);
    const std::vector<Fault> faults = faults_of(encoding);
    std::mt19937 rng(20240611);
    auto below = [&](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    for (int stream = 0; stream < 48; ++stream) {
      std::string text;
      while (text.size() < 3 * 16384 + 500) {
        text.append(below(24), "<a b='c'>\n  \t"[below(13)]);
        for (std::size_t n = below(12); n > 0; --n) text += chars[below(chars.size())];
      }
      std::vector<std::size_t> edges;  // where each chunk ends
      for (std::size_t at = 0; at < text.size();) {
        at = std::min(text.size(), at + (stream % 2 == 0 ? 16384 : 1 + below(5000)));
        edges.push_back(at);
      }
      std::string what = stream % 2 == 0 ? "16 KiB chunks" : "random chunks";
      const int kind = stream / 2 % 3;  // every kind with both kinds of chunks
      if (kind == 1) {
        const Fault& fault = faults[below(faults.size())];
        const std::size_t at = edges[below(edges.size() - 1)] + below(9) - 4;
        text.insert(at, fault.bytes);
        what += fmt::format(", {} at {}", fault.name, at);
      } else if (kind == 2) {
        std::string_view last;
        while (last.size() < 2) last = chars[below(chars.size())];
        text += last.substr(0, last.size() - 1);
        what += ", ending inside a character";
      }
      edges.back() = text.size();
      // The transcoding reader learns of the end from a read of nothing: its last call has
      // no bytes.
      if (stream % 2 == 0) edges.push_back(text.size());
      SCOPED_TRACE(fmt::format("stream {}: {}", stream, what));
      auto table = tested(encoding);
      auto ref = reference(encoding);
      Differences differences;
      std::size_t from = 0;
      for (std::size_t i = 0; i < edges.size(); ++i) {
        const std::string_view chunk = std::string_view(text).substr(from, edges[i] - from);
        const bool last = i + 1 == edges.size();
        const Answer want = ref.decode(chunk, last);
        differences.check(chunk, last, table.decode(chunk, last), want);
        if (!want) break;
        from = edges[i];
      }
    }
  }
}

}  // namespace
}  // namespace transcode
