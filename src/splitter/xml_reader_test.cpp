#include "splitter/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "splitter/test_support.h"

namespace splitter {
namespace {

using testing::source;
using testing::StringSource;

std::string render(EventView e) {
  std::string_view tag;
  switch (e.kind) {
    case EventKind::kStartTag:
      tag = "S";
      break;
    case EventKind::kEndTag:
      tag = "E";
      break;
    case EventKind::kEmptyTag:
      tag = "M";
      break;
    case EventKind::kText:
      tag = "T";
      break;
    case EventKind::kCData:
      tag = "C";
      break;
    case EventKind::kComment:
      tag = "!";
      break;
    case EventKind::kDeclaration:
      tag = "D";
      break;
    case EventKind::kProcessingInstruction:
      tag = "P";
      break;
    case EventKind::kDoctype:
      tag = "DT";
      break;
    case EventKind::kEndOfInput:
      return "$";
  }
  std::string out(tag);
  out += "(";
  // A "|" marks where the name of a start or empty-element tag ends.
  if ((e.kind == EventKind::kStartTag || e.kind == EventKind::kEmptyTag) &&
      e.name_len < e.content.size()) {
    out.append(e.content.substr(0, e.name_len)).append("|").append(e.content.substr(e.name_len));
  } else {
    out.append(e.content);
  }
  return out + ")";
}

// Every event up to the end of input or the first error, as one line.
std::string read_all(std::unique_ptr<base::ByteReader> src,
                     std::size_t buffer_size = XmlReader::kBufferSize) {
  XmlReader reader(std::move(src), buffer_size);
  std::vector<char> buf;
  std::string out;
  for (;;) {
    auto e = reader.read_event(buf);
    if (!out.empty()) out += " ";
    if (!e) return out + "error: " + e.error();
    out += render(*e);
    if (e->kind == EventKind::kEndOfInput) return out;
  }
}

std::string read_all(std::string text, std::size_t buffer_size = XmlReader::kBufferSize) {
  return read_all(source(std::move(text)), buffer_size);
}

struct Case {
  std::string_view name, input, want;
};

TEST(XmlReader, DeliversEveryKindWithItsContentAsWritten) {
  const Case cases[] = {
      {"empty input", "", "$"},
      {"text only", " \r\n\t", "T( \r\n\t) $"},
      {"start, text, end", "<a>x &amp; y</a>", "S(a) T(x &amp; y) E(a) $"},
      {"attributes as written", "<a  b = '1' c=\"&#x3E;\" >", "S(a|  b = '1' c=\"&#x3E;\" ) $"},
      {"gt inside quotes", "<a b='>' c=\"'>\">t</a>", "S(a| b='>' c=\"'>\") T(t) E(a) $"},
      {"empty-element tags", "<a/><b c='/>'/><d />", "M(a) M(b| c='/>') M(d| ) $"},
      {"end tag blanks dropped", "<a></a \t\r\n>", "S(a) E(a) $"},
      {"white space between tags", "<a>\n  <b/>\n</a>\n", "S(a) T(\n  ) M(b) T(\n) E(a) T(\n) $"},
      {"multi-byte names", "<会计科目 编码=\"1\">现金</会计科目>",
       "S(会计科目| 编码=\"1\") T(现金) E(会计科目) $"},
      {"prefixed names", "<p:a xmlns:p='u'></p:a>", "S(p:a| xmlns:p='u') E(p:a) $"},
      {"CDATA keeps markup", "<![CDATA[<a>]]]]>", "C(<a>]]) $"},
      {"empty CDATA", "<![CDATA[]]>", "C() $"},
      {"comment not validated", "<!-- a -- b --->", "!( a -- b -) $"},
      {"empty comment", "<!---->", "!() $"},
      {"declaration", "<?xml version=\"1.0\"?>", "D(xml version=\"1.0\") $"},
      {"declaration with line feed", "<?xml\nversion='1.1'?>", "D(xml\nversion='1.1') $"},
      {"xml-stylesheet is a PI", "<?xml-stylesheet href='a'?>", "P(xml-stylesheet href='a') $"},
      {"bare xml is a PI", "<?xml?>", "P(xml) $"},
      {"PI", "<?pi a > b?>", "P(pi a > b) $"},
      {"DOCTYPE", "<!DOCTYPE r SYSTEM \"a>b.dtd\">", "DT(r SYSTEM \"a>b.dtd\") $"},
      {"DOCTYPE with subset",
       "<!DOCTYPE  r [\n<!ELEMENT r (#PCDATA)>\n<!-- it's ] > -->\n<!ENTITY e \"]>\">\n]>",
       "DT(r [\n<!ELEMENT r (#PCDATA)>\n<!-- it's ] > -->\n<!ENTITY e \"]>\">\n]) $"},
      {"lower-case doctype", "<!doctype r>", "DT(r) $"},
      {"references unchecked", "<a>&bogus; &#0;</a>", "S(a) T(&bogus; &#0;) E(a) $"},
      {"gt in text", "a>b", "T(a>b) $"},
      {"end of input with open elements", "<a><b>", "S(a) S(b) $"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all(std::string(c.input)), c.want);
  }
}

TEST(XmlReader, ReportsMalformedAndCutOffMarkup) {
  const Case cases[] = {
      {"mismatched end tag", "<a><b></a>",
       "S(a) S(b) error: end tag </a> at byte 6 does not match the open element <b>"},
      {"stray end tag", "<a/></a>", "M(a) error: end tag </a> at byte 4 closes no open element"},
      {"mismatch after blanks", "<a></b >",
       "S(a) error: end tag </b> at byte 3 does not match the open element <a>"},
      {"junk after end tag name", "<a></a x>",
       "S(a) error: expected '>' after the name of the end tag </a> at byte 3, found 'x'"},
      {"empty end tag name", "<a></>",
       "S(a) error: expected an element name after '</' at byte 3, found '>'"},
      {"empty start tag name", "< a>",
       "error: expected an element name after '<' at byte 0, found byte 0x20"},
      {"unknown markup", "<!ELEMENT a>",
       "error: unknown markup at byte 0: expected a comment, CDATA section or DOCTYPE after '<!'"},
      {"lone lt", "<", "error: unexpected end of input inside markup that starts at byte 0"},
      {"start tag cut", "<a b",
       "error: unexpected end of input inside a start tag that starts at byte 0"},
      {"quote cut", "x<a b='>",
       "T(x) error: unexpected end of input inside a quoted attribute value of a start tag that "
       "starts at byte 1"},
      {"end tag cut", "<a></a",
       "S(a) error: unexpected end of input inside an end tag that starts at byte 3"},
      {"end tag cut after blank", "<a></a ",
       "S(a) error: unexpected end of input inside an end tag that starts at byte 3"},
      {"comment cut", "<!-- a --",
       "error: unexpected end of input inside a comment that starts at byte 0"},
      {"comment opener cut", "<!-",
       "error: unexpected end of input inside markup that starts at byte 0"},
      {"doctype opener cut", "<!DOC",
       "error: unexpected end of input inside markup that starts at byte 0"},
      {"CDATA cut", "<![CDATA[x]]",
       "error: unexpected end of input inside a CDATA section that starts at byte 0"},
      {"PI cut", "<?pi ?",
       "error: unexpected end of input inside a processing instruction that starts at byte 0"},
      {"declaration cut", "<?xml v",
       "error: unexpected end of input inside an XML declaration that starts at byte 0"},
      {"doctype subset cut", "<!DOCTYPE r [ <!ENTITY e '>'>",
       "error: unexpected end of input inside a DOCTYPE that starts at byte 0"},
      {"doctype keyword only", "<!DOCTYPE",
       "error: unexpected end of input inside a DOCTYPE that starts at byte 0"},
      {"name shown repaired", "<a></\xFF>",
       "S(a) error: end tag </\xEF\xBF\xBD> at byte 3 does not match the open element <a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all(std::string(c.input)), c.want);
  }
}

TEST(XmlReader, DeliversTokensLongerThanItsBuffer) {
  const std::string text(200'000, 't'), comment(70'000, 'c'), value(70'000, '>');
  XmlReader reader(
      source("<a k='" + value + "'>" + text + "<!--" + comment + "--></a>", {.chunk = 5000}));
  std::vector<char> buf;
  const std::string want[] = {"a k='" + value + "'", text, comment, "a"};
  for (const std::string& w : want) {
    auto e = reader.read_event(buf);
    ASSERT_TRUE(e) << e.error();
    EXPECT_TRUE(e->content == w) << e->content.size();
  }
}

TEST(XmlReader, RepeatsItsErrorAndTheEndOfInput) {
  XmlReader bad(source("<a></b>"));
  std::vector<char> buf;
  ASSERT_TRUE(bad.read_event(buf));
  const auto first = bad.read_event(buf);
  ASSERT_FALSE(first);
  const auto again = bad.read_event(buf);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), first.error());

  XmlReader good(source("<a/>"));
  ASSERT_TRUE(good.read_event(buf));
  for (int i = 0; i < 3; ++i) {
    auto e = good.read_event(buf);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, EventKind::kEndOfInput);
  }
}

// Inputs whose tokens the streaming sweep cuts at every place.
const std::string_view kSamples[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- lead -- in -->\n"
    "<!DOCTYPE r [ <!ENTITY e \"]>\"> <!-- ' ]> --> ]>\n<?pi x?>\n"
    "<r a=\"1\" b='x>y'>\n  <总账基础信息><科目 编码=\"1001\">现金</科目></总账基础信息>\n"
    "  <a><![CDATA[ ]]> &lt;]]]]<b/>&amp;</a  >\n  <c x='/>' />text</r>\n<!--t-->\n",
    "<r><a>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</a><bbbbbbbbbbbbbbbbbbbbbbbbbbbb></bbbbbb"
    "bbbbbbbbbbbbbbbbbbbbbb><c/><!----><?p?><![CDATA[]]></r>",
    "<r><a></a ><a></b></r>",
};

TEST(XmlReader, GivesTheSameEventsAtEveryRefillPoint) {
  for (std::string_view sample : kSamples) {
    const std::string text(sample);
    const std::string want = read_all(text);
    EXPECT_EQ(want.ends_with(" $"), sample != kSamples[2]) << want;
    for (std::size_t size = XmlReader::kMinBufferSize; size <= text.size() + 1; ++size) {
      SCOPED_TRACE("buffer " + std::to_string(size));
      ASSERT_EQ(read_all(text, size), want);
      ASSERT_EQ(read_all(source(text, {.chunk = 1, .interrupt = true}), size), want);
      ASSERT_EQ(read_all(source(text, {.chunk = 7}), size), want);
    }
  }
}

TEST(XmlReader, TruncatedInputGivesTheSameResultAtEveryRefillPoint) {
  for (std::string_view sample : kSamples) {
    for (std::size_t len = 0; len <= sample.size(); ++len) {
      const std::string text(sample.substr(0, len));
      const std::string want = read_all(text);
      SCOPED_TRACE("prefix " + text);
      for (std::size_t size = XmlReader::kMinBufferSize; size <= len + 1; size += 3) {
        ASSERT_EQ(read_all(text, size), want) << "buffer " << size;
      }
    }
  }
}

TEST(XmlReader, ReportsAFailingSourceWhereItsBytesAreNeeded) {
  const std::string text(kSamples[0]);
  for (std::size_t fail_at = 0; fail_at <= text.size(); ++fail_at) {
    SCOPED_TRACE("fail at " + std::to_string(fail_at));
    const std::string want = read_all(source(text, {.fail_at = fail_at}));
    // Every event that lies wholly before the failure is delivered; then the source's error.
    const std::string clean = read_all(text.substr(0, fail_at));
    const std::string delivered = want.substr(0, want.find("error: "));
    EXPECT_TRUE(want.ends_with("error: I/O error: boom")) << want;
    EXPECT_TRUE(clean.starts_with(delivered)) << want << "\n" << clean;
    for (std::size_t size : {std::size_t{16}, std::size_t{17}, std::size_t{61}}) {
      ASSERT_EQ(read_all(source(text, {.chunk = 5, .fail_at = fail_at}), size), want);
    }
  }
}

}  // namespace
}  // namespace splitter
