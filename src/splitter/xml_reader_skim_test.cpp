// skim() against reading every event with advance() alone, over random documents.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "splitter/test_support.h"
#include "splitter/xml_reader.h"
#include "splitter/xml_writer.h"

namespace splitter {
namespace {

using testing::source;
using testing::StringSource;

// Makes random documents: nested elements with every form of tag, text, comments, PIs,
// CDATA sections, a prolog with a DOCTYPE, names with control and multi-byte characters,
// sometimes nested deeper than a run keeps names for, sometimes with a fault anywhere or cut
// off.
class DocumentMaker {
 public:
  explicit DocumentMaker(std::uint32_t seed) : rng_(seed) {}

  std::string document() {
    static constexpr std::string_view kProlog[] = {
        "",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
        "<!DOCTYPE r [<!ENTITY e \"a>b\"> <!-- > -->]>\n",
        "<!-- head -->\n<?pi x?>",
    };
    static constexpr std::string_view kFaults[] = {
        "</zz>", "</>", "< a>", "<a k='x>", "<!x>",   "</a b>",    "<",   "</",   "</a",
        "<a",    "<!-", "<?",   "</a\x01>", "<\x01>", "<![CDATA[", "]]>", "</r>", "</ a>",
    };
    std::string doc(kProlog[pick(std::size(kProlog))]);
    deep_ = chance(10) ? 40 : 0;
    element(doc, 0);
    if (chance(30)) doc += chance(50) ? "\n<!-- tail -->\n" : "<r2/>";
    if (chance(30)) doc.insert(pick(doc.size() + 1), kFaults[pick(std::size(kFaults))]);
    if (chance(15)) doc.resize(pick(doc.size() + 1));
    return doc;
  }

  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  bool chance(std::size_t percent) { return pick(100) < percent; }

 private:
  // "c\1d" holds the control byte 0x01.
  static constexpr std::string_view kNames[] = {
      "a", "b", "凭证", "记账凭证明细行", "p:q", "c\1d", "x\x7F", "é", "\xF0\xA0\x80\x80z",
  };

  // An element at `depth` and what it holds.
  void element(std::string& doc, std::size_t depth) {
    static constexpr std::string_view kAttributes[] = {
        "", "", " k='v'", " k=\"a>b\"", "\tk='\"' ", "\n k='/'", " a=\"1\" b='2'", " k='<'", " ",
    };
    static constexpr std::string_view kEmptyEnds[] = {"/>", " />", " k=v/>", " k='/'/>"};
    static constexpr std::string_view kEndSpace[] = {"", "", "", " ", "\t\n"};
    const std::string_view name = kNames[pick(std::size(kNames))];
    doc += "<";
    doc += name;
    doc += kAttributes[pick(std::size(kAttributes))];
    if (depth > 0 && chance(15)) {
      doc += kEmptyEnds[pick(std::size(kEmptyEnds))];
      return;
    }
    doc += ">";
    // A deep document nests a chain of elements; the others branch, up to a few levels.
    if (depth < deep_) element(doc, depth + 1);
    for (std::size_t n = pick(depth == 0 ? 40 : 5); n > 0 && doc.size() < 4000; --n) {
      if (depth < deep_ || depth >= 4 || chance(50)) {
        content(doc);
      } else {
        element(doc, depth + 1);
      }
    }
    doc += "</";
    doc += pick(200) == 0 ? kNames[pick(std::size(kNames))] : name;
    doc += kEndSpace[pick(std::size(kEndSpace))];
    doc += ">";
  }

  void content(std::string& doc) {
    static constexpr std::string_view kContent[] = {
        "1",
        "a > b",
        "现金 &amp; 银行",
        "\n  ",
        "\x01\x02",
        "&lt;",
        "0123456789012345678901234567890123456789",
        "<!--c>-->",
        "<?p x?>",
        "<![CDATA[<a>]]>",
        "<!---->",
    };
    doc += kContent[pick(std::size(kContent))];
  }

  std::mt19937 rng_;
  std::size_t deep_ = 0;
};

// Keeps every byte written to it.
class StringSink final : public base::ByteWriter {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  base::IoResult<std::size_t> write(std::span<const char> src) override {
    out_.append(src.data(), src.size());
    return src.size();
  }

 private:
  std::string& out_;
};

// The depth and the innermost open element's name; compared at every step, they show any
// difference in the stack of names.
std::string open_names(const XmlReader& reader) {
  if (reader.depth() == 0) return "0";
  return fmt::format("{}:{}", reader.depth(), reader.innermost_name());
}

// What a reader looked like after one event.
struct Step {
  EventKind kind;
  Piece piece;
  std::size_t name_len;
  std::uint64_t written;  // the output's size with the event written
  std::size_t depth;
  std::string names;
};

struct Reading {
  std::vector<Step> steps;  // up to the end of input, or up to the error
  std::string error;
  std::string output;
};

struct Input {
  const std::string& doc;
  std::size_t buffer;
  StringSource::Options source;
};

// The reference: every event by advance(), written in its form.
Reading read_every_event(const Input& in) {
  Reading reading;
  XmlReader reader(source(in.doc, in.source), in.buffer);
  {
    XmlWriter writer(std::make_unique<StringSink>(reading.output));
    std::vector<char> buf;
    for (;;) {
      if (!reader.advance(buf)) {
        reading.error = reader.error();
        break;
      }
      const EventView& e = reader.event();
      EXPECT_TRUE(writer.write_event(e));
      reading.steps.push_back({e.kind, e.piece, e.name_len, writer.out().written(), reader.depth(),
                               open_names(reader)});
      if (e.kind == EventKind::kEndOfInput) break;
    }
  }
  return reading;
}

// The tokens that a run may take.
bool plain(EventKind kind) {
  return kind == EventKind::kStartTag || kind == EventKind::kEndTag ||
         kind == EventKind::kEmptyTag || kind == EventKind::kText;
}

struct Skimmed {
  std::string mismatch;  // the first difference from the reference, empty when none
  std::size_t tokens = 0;
  std::size_t children = 0;
};

// Reads as the split loop does, skim() before every advance(), with random limits for each
// run, and compares each step with `want`: the output, the open elements, the error, and
// what each run says of the tokens it took.
Skimmed read_skimming(const Input& in, const Reading& want, DocumentMaker& random) {
  Skimmed result;
  auto differ = [&](std::size_t step, std::string what) {
    result.mismatch = fmt::format("step {}: {}", step, what);
    return result;
  };
  XmlReader reader(source(in.doc, in.source), in.buffer);
  std::string output;
  XmlWriter writer(std::make_unique<StringSink>(output));
  std::vector<char> buf;
  std::size_t k = 0;  // the reference's next step
  auto start_of = [&](std::size_t step) { return step == 0 ? 0 : want.steps[step - 1].written; };
  auto same_state = [&](const Step& s) {
    return reader.depth() == s.depth && open_names(reader) == s.names;
  };
  for (;;) {
    const std::size_t limits[] = {0, random.pick(80), random.pick(400), SIZE_MAX};
    const std::size_t fit = limits[random.pick(4)];
    const std::uint64_t child_room = limits[random.pick(4)];
    const std::size_t depth = reader.depth();
    const XmlReader::Run run = reader.skim(fit, child_room);
    if (!run.bytes.empty()) {
      if (depth == 0) return differ(k, "a run outside the outermost element");
      if (run.bytes.size() > fit) return differ(k, fmt::format("a run longer than {}", fit));
      const std::uint64_t start = writer.out().written();
      EXPECT_TRUE(writer.out().write_all(run.bytes));
      const std::uint64_t end = writer.out().written();
      std::size_t children = 0, low = depth;
      // The run takes the reference's events from the one that begins where it begins.
      for (; k < want.steps.size() && start_of(k) < end; ++k, ++result.tokens) {
        const Step& s = want.steps[k];
        if (s.piece != Piece::kWhole || !plain(s.kind)) {
          return differ(k, "a run took a token that needs an event");
        }
        low = std::min(low, s.depth);
        if ((s.kind == EventKind::kEndTag || s.kind == EventKind::kEmptyTag) && s.depth == 1) {
          ++children;
          if (s.written - start >= child_room) {
            return differ(k, fmt::format("a run ended a child at {} of room {}", s.written - start,
                                         child_room));
          }
        }
      }
      if (k == 0 || want.steps[k - 1].written != end) return differ(k, "a run ends inside a token");
      if (!same_state(want.steps[k - 1])) {
        return differ(k, fmt::format("after a run open: {}, want {}", open_names(reader),
                                     want.steps[k - 1].names));
      }
      if (run.children_ended != children || run.low != low) {
        return differ(k, fmt::format("a run says {} children ended and {} open at least, want {} "
                                     "and {}",
                                     run.children_ended, run.low, children, low));
      }
      result.children += children;
    }
    if (!reader.advance(buf)) {
      if (k != want.steps.size() || reader.error() != want.error) {
        return differ(k, fmt::format("error {}, want {}", reader.error(),
                                     k == want.steps.size() ? want.error : "an event"));
      }
      break;
    }
    if (k == want.steps.size()) return differ(k, "an event where the reference failed");
    const EventView& e = reader.event();
    EXPECT_TRUE(writer.write_event(e));
    const Step& s = want.steps[k++];
    if (e.kind != s.kind || e.piece != s.piece || e.name_len != s.name_len ||
        writer.out().written() != s.written || !same_state(s)) {
      return differ(
          k - 1, fmt::format("event {} at {}, open: {}; want kind {} at {}, open: {}",
                             static_cast<int>(e.kind), writer.out().written(), open_names(reader),
                             static_cast<int>(s.kind), s.written, s.names));
    }
    if (e.kind == EventKind::kEndOfInput) break;
  }
  EXPECT_TRUE(writer.out().flush());
  if (output != want.output) return differ(k, "the output differs");
  return result;
}

// Skimming changes nothing a reader shows: over random documents, at buffer sizes from the
// smallest to the default, with sources that serve short reads or fail, with random limits.
TEST(XmlReaderSkim, GivesWhatReadingEveryEventGives) {
  static constexpr std::size_t kBuffers[] = {
      XmlReader::kMinBufferSize, 17, 19, 24, 31, 64, 100, 257, 4096, XmlReader::kBufferSize};
  DocumentMaker random(20261216);
  std::size_t tokens = 0, plain_tokens = 0, children = 0, failures = 0, readings = 0;
  for (std::size_t i = 0; i < 400; ++i) {
    const std::string doc = random.document();
    for (const std::size_t buffer : kBuffers) {
      StringSource::Options options;
      options.chunk = std::array<std::size_t, 4>{SIZE_MAX, SIZE_MAX, 1, 7}[random.pick(4)];
      if (random.chance(5)) options.fail_at = random.pick(doc.size() + 1);
      SCOPED_TRACE(fmt::format("document {}, buffer {}, chunk {}, fail at {}: {}", i, buffer,
                               options.chunk, options.fail_at, doc));
      const Input in{doc, buffer, options};
      const Reading want = read_every_event(in);
      const Skimmed got = read_skimming(in, want, random);
      ASSERT_EQ(got.mismatch, "");
      tokens += got.tokens;
      for (const Step& s : want.steps) plain_tokens += plain(s.kind) ? 1u : 0u;
      children += got.children;
      failures += want.error.empty() ? 0u : 1u;
      ++readings;
    }
  }
  // The runs take many of the tokens and end many children, and the documents cover both
  // outcomes.
  EXPECT_GT(tokens, plain_tokens / 4);
  EXPECT_GT(children, 3000u);
  EXPECT_GT(failures, readings / 5);
  EXPECT_LT(failures, readings * 4 / 5);
}

}  // namespace
}  // namespace splitter
