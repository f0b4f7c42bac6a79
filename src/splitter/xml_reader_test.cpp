/*
 * Tests the XML reader by turning what it delivers into one line of short tokens and comparing
 * that line with the expected one. read_all drives a reader from an in-memory source, checks the
 * order and size of each piece, joins the pieces of each token and renders them with render(),
 * stopping at end of input or at the first error. The tests cover content kept as written, error
 * messages with line and column, streaming of long tokens without allocation, size bounds, the
 * stop flag, and the same result at every buffer size, chunk size, truncation and source failure
 * point.
 */
#include "splitter/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"
#include "splitter/test_support.h"

namespace splitter {
namespace {

using testing::source;
using testing::StringSource;

// Gives each kind a short tag and puts the content in parentheses; end of input is a bare "$". For
// example, a start tag with content "a b='1'" and name_len 1 renders as "S(a| b='1')".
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
      // End of input has no content to show, so it returns before the parentheses are added.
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

// The kinds that may arrive in several pieces; read_all rejects an end tag, declaration or end of
// input that does not come whole in one piece.
bool streams(EventKind kind) {
  return kind != EventKind::kEndTag && kind != EventKind::kDeclaration &&
         kind != EventKind::kEndOfInput;
}

// Every token up to the end of input or the first error, as one line: the pieces of a token
// joined, a token that the error cut short left out. The pieces must come as event.h says,
// none longer than the buffer but for an element name.
std::string read_all(std::unique_ptr<base::ByteReader> src,
                     std::size_t buffer_size = XmlReader::kBufferSize) {
  XmlReader reader(std::move(src), buffer_size);
  std::vector<char> buf;
  std::string out;
  // kind, content and name_len collect the token being joined; in_token stays true from a first
  // piece that is not also last until that token's last piece.
  EventKind kind = EventKind::kEndOfInput;
  std::string content;
  std::size_t name_len = 0;
  bool in_token = false;
  for (;;) {
    auto e = reader.read_event(buf);
    const std::string_view gap = out.empty() ? "" : " ";
    // An error drops any token whose pieces were only partly joined, since content is appended to
    // the line only after a last piece.
    if (!e) return out.append(gap) + "error: " + e.error();
    // The only change of kind allowed inside a token: earlier pieces may say start tag while the
    // last piece says empty-element tag.
    const bool tag_ends_empty = kind == EventKind::kStartTag && e->kind == EventKind::kEmptyTag;
    // A name longer than the buffer comes whole in the first piece of its tag.
    const bool fits = e->content.size() <= buffer_size + e->name_len;
    // A later piece must not claim to be first, must keep the kind (or turn a start tag into an
    // empty-element tag), carry no name and fit. A new token's piece must be first, and if it is
    // not also last it must be a streaming kind that fits.
    if (in_token ? e->first() || (e->kind != kind && !tag_ends_empty) || e->name_len != 0 || !fits
                 : !e->first() || (!e->last() && (!streams(e->kind) || !fits))) {
      return out.append(gap) + "bad piece " + render(*e);
    }
    if (!in_token) {
      content.clear();
      // Only the first piece carries the name length; later pieces have 0, as the check above
      // requires.
      name_len = e->name_len;
    }
    kind = e->kind;
    content.append(e->content);
    in_token = !e->last();
    if (in_token) continue;
    // Rendered with the last piece's kind, so a start tag whose pieces end in "/>" shows as M.
    out.append(gap) += render({kind, content, name_len});
    // Any other token continues the loop, so the line ends only at end of input or at an error.
    if (kind == EventKind::kEndOfInput) return out;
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
      {"PI with a quote in the subset", "<!DOCTYPE r [<?p don't?>]><r/>",
       "DT(r [<?p don't?>]) M(r) $"},
      {"PI with a bracket in the subset", "<!DOCTYPE r [<?p ]?>]><r/>", "DT(r [<?p ]?>]) M(r) $"},
      {"PI with a comment opener in the subset", "<!DOCTYPE r [<?p <!-- ?>]>",
       "DT(r [<?p <!-- ?>]) $"},
      {"references unchecked", "<a>&bogus; &#0;</a>", "S(a) T(&bogus; &#0;) E(a) $"},
      {"gt in text", "a>b", "T(a>b) $"},
      {"end of input with open elements", "<a><b>", "S(a) S(b) $"},
  };
  // Each case runs at the default buffer size; the trace names the case in any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all(std::string(c.input)), c.want);
  }
}

// Every road to an error of the reader's own, with its message: the place (line and column,
// from 1, the column in characters) where the markup at fault begins.
TEST(XmlReader, ReportsMalformedAndCutOffMarkup) {
  // Each expectation lists the events delivered before the error, then the reader's message, so a
  // case also checks that nothing after the fault is delivered.
  const Case cases[] = {
      {"mismatched end tag", "<a><b></a>",
       "S(a) S(b) error: 第 1 行第 7 列的结束标签与开始标签不匹配：应为 </b>，实际为 </a>"},
      {"mismatch on a later line", "<a>\n<b>现金\n 银行</a>",
       "S(a) T(\n) S(b) T(现金\n 银行) error: 第 3 行第 4 列的结束标签与开始标签不匹配：应为 "
       "</b>，实际为 </a>"},
      {"lines end in CR LF", "<a>\r\n\r\n\t</b>",
       "S(a) T(\r\n\r\n\t) error: 第 3 行第 2 列的结束标签与开始标签不匹配：应为 </a>，实际为 "
       "</b>"},
      {"mismatch after blanks", "<a></b >",
       "S(a) error: 第 1 行第 4 列的结束标签与开始标签不匹配：应为 </a>，实际为 </b>"},
      {"name shown repaired", "<a></\xFF>",
       "S(a) error: 第 1 行第 4 列的结束标签与开始标签不匹配：应为 </a>，实际为 </\xEF\xBF\xBD>"},
      {"stray end tag", "<a/></a>", "M(a) error: 第 1 行第 5 列的结束标签 </a> 没有对应的开始标签"},
      {"junk after end tag name", "<a></a x>",
       "S(a) error: 第 1 行第 4 列的结束标签 </a> 在元素名之后应为 “>”，实际为“x”"},
      {"character after end tag name", "<a></a 中>",
       "S(a) error: 第 1 行第 4 列的结束标签 </a> 在元素名之后应为 “>”，实际为“中”"},
      {"invalid byte after end tag name", "<a></a \xFF>",
       "S(a) error: 第 1 行第 4 列的结束标签 </a> 在元素名之后应为 “>”，实际为字节 0xFF"},
      {"empty end tag name", "<a></>",
       "S(a) error: 第 1 行第 4 列的 “</” 之后应为元素名，实际为“>”"},
      {"line feed for an end tag name", "<a></\n",
       "S(a) error: 第 1 行第 4 列的 “</” 之后应为元素名，实际为换行符"},
      {"empty start tag name", "< a>", "error: 第 1 行第 1 列的 “<” 之后应为元素名，实际为空格"},
      {"tab for a start tag name", "\n <\ta>",
       "T(\n ) error: 第 2 行第 2 列的 “<” 之后应为元素名，实际为制表符"},
      {"no start tag name", "<>", "error: 第 1 行第 1 列的 “<” 之后应为元素名，实际为“>”"},
      {"unknown markup", "现金<!ELEMENT a>",
       "T(现金) error: 第 1 行第 3 列的标记无法识别：“<!” 之后应为注释、CDATA 段或 DOCTYPE 声明"},
      {"lone lt", "<", "error: 第 1 行第 1 列的标记直到文件结尾仍未结束"},
      {"comment opener cut", "<!-", "error: 第 1 行第 1 列的标记直到文件结尾仍未结束"},
      {"doctype opener cut", "<!DOC", "error: 第 1 行第 1 列的标记直到文件结尾仍未结束"},
      {"start tag cut", "<a b", "error: 第 1 行第 1 列的开始标签直到文件结尾仍未结束"},
      {"start tag name cut", "<ab", "error: 第 1 行第 1 列的开始标签直到文件结尾仍未结束"},
      {"quote cut", "x<a b='>",
       "T(x) error: 第 1 行第 2 列的开始标签中带引号的属性值直到文件结尾仍未结束"},
      {"end tag cut", "<a></a", "S(a) error: 第 1 行第 4 列的结束标签直到文件结尾仍未结束"},
      {"end tag cut after blank", "<a></a ",
       "S(a) error: 第 1 行第 4 列的结束标签直到文件结尾仍未结束"},
      {"comment cut", "<!-- a --", "error: 第 1 行第 1 列的注释直到文件结尾仍未结束"},
      {"CDATA cut", "<![CDATA[x]]", "error: 第 1 行第 1 列的 CDATA 段直到文件结尾仍未结束"},
      {"PI cut", "<?pi ?", "error: 第 1 行第 1 列的处理指令直到文件结尾仍未结束"},
      {"declaration cut", "<?xml v", "error: 第 1 行第 1 列的 XML 声明直到文件结尾仍未结束"},
      {"doctype subset cut", "<!DOCTYPE r [ <!ENTITY e '>'>",
       "error: 第 1 行第 1 列的 DOCTYPE 声明直到文件结尾仍未结束"},
      {"doctype PI cut", "<!DOCTYPE r [<?p ?",
       "error: 第 1 行第 1 列的 DOCTYPE 声明直到文件结尾仍未结束"},
      {"doctype keyword only", "<!DOCTYPE",
       "error: 第 1 行第 1 列的 DOCTYPE 声明直到文件结尾仍未结束"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all(std::string(c.input)), c.want);
  }
}

// The place is counted over everything read so far, whatever the buffer held: lines and
// characters far into the input, and the start of a token whose first bytes left the buffer
// long ago.
TEST(XmlReader, NamesTheLineAndColumnFarIntoTheInput) {
  std::string lines = "<r>\n", comment = "<r>\n\n\n\n 现<!--";
  for (int i = 0; i < 20'000; ++i) {
    lines += "现金 abc\n";
    comment += "现金 -- \n";
  }
  struct FarCase {
    std::string_view name;
    std::string input;
    std::string_view want;
  };
  const FarCase cases[] = {
      {"mismatch", lines + "  现</x>",
       "第 20002 行第 4 列的结束标签与开始标签不匹配：应为 </r>，实际为 </x>"},
      {"comment cut", comment, "第 5 行第 3 列的注释直到文件结尾仍未结束"},
      {"long line", "<r>" + std::string(100'000, 'x') + "</x>",
       "第 1 行第 100004 列的结束标签与开始标签不匹配：应为 </r>，实际为 </x>"},
  };
  for (const FarCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Chunks of 777 bytes and buffers from 16 bytes up make the faulty markup's start leave the
    // buffer long before the error is found.
    for (std::size_t size : {std::size_t{16}, std::size_t{4096}, XmlReader::kBufferSize}) {
      const std::string got = read_all(source(c.input, {.chunk = 777}), size);
      // Only the end of the line is compared, since the events before the error are huge; the
      // message shows from the last "error: " on.
      EXPECT_TRUE(got.ends_with(std::string("error: ") + std::string(c.want)))
          << "buffer " << size << ": " << got.substr(got.rfind("error: "));
    }
  }
}

// A token of any length comes in pieces no longer than the buffer, and the reader keeps
// nothing of it: between its first and last piece it allocates nothing and leaves `buf`
// unused. Pieces of text end on character boundaries.
TEST(XmlReader, StreamsLongTokensInPiecesOfAtMostItsBuffer) {
  constexpr std::size_t kBuffer = 4096;
  auto repeat = [](std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
  };
  // Each token is many times the 4096-byte buffer: the text unit "现金 &amp; " is 13 bytes, so
  // 100,000 of them make 1.3 MB. The attribute value repeats "/>'" inside double quotes, so it
  // holds both an empty-tag end and the other quote mark.
  const std::string text = repeat("现金 &amp; ", 100'000), value = repeat("/>'", 400'000);
  const std::string marks_c = repeat("]", 1'000'000), marks_m = repeat("-", 1'000'000);
  const std::string marks_p = repeat("?", 1'000'000), subset = repeat("<!ENTITY e '>'>", 70'000);
  struct LongCase {
    std::string_view name;
    std::string input;
    EventKind kind;
    std::string want;
  };
  const LongCase cases[] = {
      {"text", "<r>" + text + "</r>", EventKind::kText, text},
      {"attribute", "<r><a k=\"" + value + "\"/></r>", EventKind::kEmptyTag,
       "a k=\"" + value + "\""},
      {"CDATA", "<r><![CDATA[" + marks_c + "]]></r>", EventKind::kCData, marks_c},
      {"comment", "<r><!--" + marks_m + "--></r>", EventKind::kComment, marks_m},
      {"PI", "<r><?p" + marks_p + "?></r>", EventKind::kProcessingInstruction, "p" + marks_p},
      {"DOCTYPE", "<!DOCTYPE r [" + subset + "]><r/>", EventKind::kDoctype, "r [" + subset + "]"},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.name);
    XmlReader reader(source(c.input, {.chunk = 1000}), kBuffer);
    std::vector<char> buf;
    std::string got;
    got.reserve(c.want.size());
    std::size_t pieces = 0, longest = 0, invalid_text = 0;
    std::uint64_t allocations = 0;
    for (;;) {
      auto e = reader.read_event(buf);
      ASSERT_TRUE(e) << e.error();
      ASSERT_NE(e->kind, EventKind::kEndOfInput);
      // Tokens that come whole, such as "<r>", are skipped, so only the long token's pieces are
      // counted.
      if (e->first() && e->last()) continue;
      // The allocation count is read at the first piece and compared after the last, so any
      // allocation while streaming fails the test.
      if (e->first()) allocations = testing::allocations();
      ++pieces;
      longest = std::max(longest, e->content.size());
      // Every text piece must be valid UTF-8 on its own, so no piece may split the three-byte
      // characters.
      if (e->kind == EventKind::kText && base::check_utf8(e->content) != base::Utf8Status::kValid)
        ++invalid_text;
      got.append(e->content);
      // The long token's last piece ends the reading; its kind must match, e.g. an empty-element
      // tag for the attribute case.
      if (e->last()) {
        EXPECT_EQ(e->kind, c.kind);
        break;
      }
    }
    EXPECT_EQ(testing::allocations(), allocations);
    // `buf` is never grown, showing that the pieces are not copied into it.
    EXPECT_EQ(buf.capacity(), 0u);
    // At least as many pieces as the token needs at 4096 bytes each: for 1,000,000 "]" marks, more
    // than 244.
    EXPECT_GT(pieces, c.want.size() / kBuffer);
    EXPECT_LE(longest, kBuffer);
    EXPECT_EQ(invalid_text, 0u);
    EXPECT_TRUE(got == c.want) << got.size() << " of " << c.want.size();
  }
}

// What the reader keeps whole has a bound: an element name of kMaxNameBytes and a declaration
// of kMaxDeclarationBytes are read, one byte more is refused where the markup begins, also
// when its end never comes, at every buffer size.
TEST(XmlReader, RefusesNamesAndDeclarationsPastTheirBounds) {
  // A name of exactly kMaxNameBytes must be read; one more byte must be refused.
  const std::string name(XmlReader::kMaxNameBytes, 'n'), longer = name + "n";
  // pad makes "<?xml " + pad + "?>" exactly kMaxDeclarationBytes long, so one extra "p" crosses
  // the bound.
  const std::string pad(XmlReader::kMaxDeclarationBytes - std::string_view("<?xml ?>").size(), 'p');
  const std::string name_error = "第 1 行第 1 列的开始标签中的元素名超过 50000 字节的上限";
  const std::string declaration_error = "error: 第 1 行第 1 列的 XML 声明超过 1048576 字节的上限";
  struct BoundCase {
    std::string_view name;
    std::string input, want;
  };
  // The "cut off" cases never end their markup, yet expect the bound error rather than the cut-off
  // error, placed where the markup begins.
  const BoundCase cases[] = {
      {"start and end tag", "<" + name + "></" + name + ">", "S(" + name + ") E(" + name + ") $"},
      {"start tag with attributes", "<" + name + " k='v'/>", "M(" + name + "| k='v') $"},
      {"empty-element tag", "<" + name + "/>", "M(" + name + ") $"},
      {"start tag over", "<" + longer + ">", "error: " + name_error},
      {"empty-element tag over", "<" + longer + "/>", "error: " + name_error},
      {"start tag over, cut off", "<" + longer, "error: " + name_error},
      {"end tag over", "<r></" + longer + ">",
       "S(r) error: 第 1 行第 4 列的结束标签中的元素名超过 50000 字节的上限"},
      {"declaration", "<?xml " + pad + "?><r/>", "D(xml " + pad + ") M(r) $"},
      {"declaration over", "<?xml " + pad + "p?><r/>", declaration_error},
      {"declaration over, cut off", "<?xml " + pad + pad, declaration_error},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t buffer :
         {XmlReader::kMinBufferSize, std::size_t{4096}, XmlReader::kBufferSize}) {
      SCOPED_TRACE(buffer);
      // Chunks of 7000 bytes make the long name and declaration span several reads at each buffer
      // size.
      const std::string got = read_all(source(c.input, {.chunk = 7000}), buffer);
      EXPECT_TRUE(got == c.want) << got.substr(0, 200);
    }
  }
}

// A read that reads on without delivering anything (white space after an end tag's name or
// a DOCTYPE's keyword, however long) ends at the stop flag; the tokens that come in pieces
// leave the flag to their reader.
TEST(XmlReader, StopsInsideTokensThatDeliverNothingUntilTheyEnd) {
  // 200,000 blanks are far more than the 4096-byte buffer, so reading through them needs many
  // refills.
  const std::string blanks(200'000, ' ');
  struct StopCase {
    std::string_view name;
    std::string input, want;
  };
  // The end tag and the DOCTYPE fail with the stop message, while the text case still completes,
  // since its pieces are delivered and the flag is left to the caller.
  const StopCase cases[] = {
      {"end tag", "<r></r" + blanks + ">", "S(r) error: 读取已中止"},
      {"DOCTYPE", "<!DOCTYPE" + blanks + "r><r/>", "error: 读取已中止"},
      {"text streams", "<r>" + blanks + "</r>", "S(r) T(" + blanks + ") E(r) $"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    XmlReader reader(source(c.input), 4096);
    // The flag is already set before the first read, so any read that has to go on without
    // delivering stops at once.
    const std::atomic<bool> stop{true};
    reader.stop_when(stop);
    std::vector<char> buf;
    std::string got;
    for (;;) {
      auto e = reader.read_event(buf);
      if (!e) {
        got += "error: " + e.error();
        break;
      }
      if (e->kind == EventKind::kEndOfInput) {
        got += "$";
        break;
      }
      // Only the first letter of render's tag is used, marking where each token's pieces begin.
      if (e->first()) got += render({e->kind, "", 0}).substr(0, 1) + "(";
      got.append(e->content);
      if (e->last()) got += ") ";
    }
    EXPECT_EQ(got, c.want);
  }
}

// A reader that failed gives the same error on every later read, and a reader at end of input
// keeps giving end of input.
TEST(XmlReader, RepeatsItsErrorAndTheEndOfInput) {
  XmlReader bad(source("<a></b>"));
  std::vector<char> buf;
  // The first read delivers the start tag of "a"; the second meets the mismatched "</b>".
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
    "<r>\n<a></a >\n  <a></b></r>",
    "<r>\n <a>现金</a \t          中>",
    // Tokens longer than the small buffers, with closing marks, quotes, "/" and multi-byte
    // characters wherever a piece may end.
    "<!DOCTYPE r [<?p don't ]?><!-- ' --><!ENTITY e '>'>]><root-element-with-a-long-name "
    "attribute-one=\"value with > and / inside\" two='//'>text long enough for pieces: 现金 "
    "银行存款 应收账款 ]]> --<![CDATA[ data ]] ]]] ]]]]> more ]]]]]]]]]]]]]]]]]]]]>]]><!-- a -- "
    "b ---- c -------------------- ---><?target data ?? ??? ????????????????????? ?><e a='x/' "
    "b=\"/\"/><e a='////////////////////////////'//></root-element-with-a-long-name   \n\t  >\n",
};

// Every buffer size from the smallest up to one past the input's length must give the line the
// default buffer gives, also with one-byte and seven-byte chunks from the source.
TEST(XmlReader, GivesTheSameEventsAtEveryRefillPoint) {
  for (std::string_view sample : kSamples) {
    const std::string text(sample);
    const std::string want = read_all(text);
    // Samples 2 and 3 hold a mismatched end tag and junk after an end tag's name, so only they end
    // in an error instead of "$".
    EXPECT_EQ(want.ends_with(" $"), sample != kSamples[2] && sample != kSamples[3]) << want;
    for (std::size_t size = XmlReader::kMinBufferSize; size <= text.size() + 1; ++size) {
      SCOPED_TRACE("buffer " + std::to_string(size));
      ASSERT_EQ(read_all(text, size), want);
      ASSERT_EQ(read_all(source(text, {.chunk = 1, .interrupt = true}), size), want);
      ASSERT_EQ(read_all(source(text, {.chunk = 7}), size), want);
    }
  }
}

// Every prefix of each sample, read with every third buffer size, must give what the default
// buffer gives for that prefix.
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

// The source fails once byte fail_at is needed, from the very first byte to past the last.
TEST(XmlReader, ReportsAFailingSourceWhereItsBytesAreNeeded) {
  const std::string text(kSamples[0]);
  for (std::size_t fail_at = 0; fail_at <= text.size(); ++fail_at) {
    SCOPED_TRACE("fail at " + std::to_string(fail_at));
    const std::string want = read_all(source(text, {.fail_at = fail_at}));
    // Every event that lies wholly before the failure is delivered; then the source's error.
    const std::string clean = read_all(text.substr(0, fail_at));
    const std::string delivered = want.substr(0, want.find("error: "));
    // Whatever the failure point, the line ends with the source's own error, not with a cut-off
    // markup error.
    EXPECT_TRUE(want.ends_with("error: I/O error: boom")) << want;
    EXPECT_TRUE(clean.starts_with(delivered)) << want << "\n" << clean;
    // Small buffers with five-byte chunks must report the failure after the same events as the
    // default buffer.
    for (std::size_t size : {std::size_t{16}, std::size_t{17}, std::size_t{61}}) {
      ASSERT_EQ(read_all(source(text, {.chunk = 5, .fail_at = fail_at}), size), want);
    }
  }
}

}  // namespace
}  // namespace splitter
