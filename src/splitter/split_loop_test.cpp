#include "splitter/split_loop.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "splitter/test_support.h"

namespace splitter {
namespace {

using testing::read_file;
using testing::source;

constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::uint64_t kMax = 95'000'000;
constexpr std::uint64_t kMargin = 5'937'500;
// Added to a small limit and taken as its margin, so that the threshold stays where the
// case puts it and no part comes near the limit.
constexpr std::uint64_t kRoom = 1000;

struct Case {
  std::string_view name, input, want;
  std::uint64_t max_bytes = kMax, margin = kMargin;
};

class SplitLoopTest : public testing::TempDirTest {
 protected:
  void expect_splits(std::span<const Case> cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(split(c.input, c.max_bytes, c.margin), c.want);
    }
  }

  // Splits `input` into the test's folder. On success the last part is closed, as the job
  // does, and the parts are rendered joined by " | ", with "@" for the usual declaration;
  // a failure renders as "error(N): message" with N the number of parts created.
  std::string split(std::string_view input, std::uint64_t max_bytes = kMax,
                    std::uint64_t margin = kMargin,
                    std::size_t reader_buffer = XmlReader::kBufferSize,
                    std::size_t fail_at = SIZE_MAX) {
    bytes_read_ = 0;
    reports_.clear();
    state_ = std::make_unique<SplitState>();
    state_->out_dir = dir();
    state_->stem = "t";
    state_->max_bytes = max_bytes;
    state_->margin = margin;
    state_->progress = on_progress_;
    XmlReader reader(source(std::string(input), {.fail_at = fail_at, .served = &bytes_read_}),
                     reader_buffer);
    const SplitContext context{cancel_, on_progress_, bytes_read_, input.size(), skim_};
    std::vector<char> buf;
    auto r = run_split_loop(context, *state_, reader, buf);
    if (r) r = close_output(*state_);
    if (!r) return fmt::format("error({}): {}", state_->created_parts.size(), r.error());
    std::string out;
    for (const auto& part : state_->finished_parts) {
      std::string text = read_file(part);
      if (text.starts_with(kDecl)) text.replace(0, kDecl.size(), "@");
      out += (out.empty() ? "" : " | ") + text;
    }
    return out;
  }

  std::unique_ptr<SplitState> state_;
  bool skim_ = true;
  std::uint64_t input_half_ = 0;
  std::atomic<bool> cancel_{false};
  std::atomic<std::uint64_t> bytes_read_{0};
  std::vector<std::string> reports_;
  std::function<void(const ProgressEvent&)> on_report_;
  std::function<void(const ProgressEvent&)> on_progress_ = [this](const ProgressEvent& e) {
    if (const auto* p = std::get_if<Progress>(&e)) {
      reports_.push_back(fmt::format("P{}/{}", p->done, p->total));
    } else {
      const auto& f = std::get<FileStarted>(e);
      reports_.push_back(fmt::format("F{}#{}", f.name, f.index));
    }
    if (on_report_) on_report_(e);
  };
};

TEST_F(SplitLoopTest, EnforcesTheDocumentStructure) {
  const Case cases[] = {
      {"prolog kept before the root", "<?xml version=\"1.0\"?>\n<!--c-->\n<!DOCTYPE r>\n<r/>\n",
       "@<!--c--><!DOCTYPE r><r/>\n"},
      {"second DOCTYPE collected too", "<!DOCTYPE a><!DOCTYPE b><r/>",
       "@<!DOCTYPE a><!DOCTYPE b><r/>"},
      {"content copied unchanged", "<r>\n<a k='&lt;'>x<![CDATA[y]]><!--c--><?p?></a >\n</r>",
       "@<r>\n<a k='&lt;'>x<![CDATA[y]]><!--c--><?p?></a>\n</r>"},
      {"trailing misc after the root", "<r/>\n<!--t--><?p?>\n", "@<r/>\n<!--t--><?p?>\n"},
      {"ideographic spaces before the root", "\u3000\u3000\n<r/>", "@<r/>"},
      {"xml-stylesheet is a PI", "<?xml-stylesheet href=\"a\"?><r/>",
       "@<?xml-stylesheet href=\"a\"?><r/>"},
      {"empty input", "", "error(0): 文件为空或缺少根元素，不是有效的 XML"},
      {"only declaration and comments", "<?xml version='1.0'?><!--c-->\n",
       "error(0): 文件为空或缺少根元素，不是有效的 XML"},
      {"text before the root", "abc<r/>", "error(0): 根元素之前存在非法内容"},
      {"invalid bytes before the root", " \xFF<r/>", "error(0): 根元素之前存在非法内容"},
      {"CDATA before the root", "<![CDATA[]]><r/>", "error(0): 根元素之前存在非法内容"},
      {"text after the root", "<r/>x", "error(1): 根元素之后存在非法内容"},
      {"CDATA after the root", "<r/><![CDATA[]]>", "error(1): 根元素之后存在非法内容"},
      {"two empty roots", "<r/><r/>", "error(1): XML 存在多个根元素"},
      {"second root", "<r></r><a>", "error(1): XML 存在多个根元素"},
      {"DOCTYPE inside the root", "<r><!DOCTYPE x></r>", "error(1): DOCTYPE 出现在根元素之后"},
      {"DOCTYPE after the root", "<r/><!DOCTYPE x>", "error(1): DOCTYPE 出现在根元素之后"},
      {"cut off after a record", "<r><a>1</a>",
       "error(1): XML 文件不完整：存在未闭合的元素，文件可能被截断"},
      {"cut off inside a tag", "<r><a",
       "error(1): XML 解析出错，文件可能已损坏：第 1 行第 4 列的开始标签直到文件结尾仍未结束"},
      {"mismatched end tag", "<r></a>",
       "error(1): XML 解析出错，文件可能已损坏：第 1 行第 4 列的结束标签与开始标签不匹配：应为 "
       "</r>，实际为 </a>"},
  };
  expect_splits(cases);
}

TEST_F(SplitLoopTest, TakesVersionAndStandaloneFromDeclarations) {
  const Case cases[] = {
      {"standalone YES", "<?xml version='1.0' encoding='x' standalone='YES'?><r/>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><r/>"},
      {"standalone true", "<?xml version=\"1.1\" standalone=\"true\"?><r/>",
       "<?xml version=\"1.1\" encoding=\"UTF-8\" standalone=\"no\"?><r/>"},
      {"encoding first", "<?xml encoding=\"UTF-8\" version=\"1.1\"?><r/>", "@<r/>"},
      {"unreadable standalone", "<?xml version=\"1.1\" standalone=yes?><r/>",
       "<?xml version=\"1.1\" encoding=\"UTF-8\"?><r/>"},
      // The declaration between records changes only the parts opened after it.
      {"late declaration",
       "<r><a/><a/><a/><?xml version=\"1.1\" standalone='yes'?><a/><a/><a/><a/></r>",
       "@<r><a/><a/><a/><a/><a/><a/></r> | "
       "<?xml version=\"1.1\" encoding=\"UTF-8\" standalone=\"yes\"?><r><a/></r>",
       63 + kRoom, kRoom},
  };
  expect_splits(cases);
}

// The usual head "@<r>" is 41 bytes; the threshold is `max_bytes` less `margin`, and kRoom
// keeps the parts below `max_bytes`.
TEST_F(SplitLoopTest, CutsPartsAtRecordBoundaries) {
  const Case cases[] = {
      {"records", "<r><a>1</a><a>2</a><a>3</a></r>", "@<r><a>1</a><a>2</a></r> | @<r><a>3</a></r>",
       50 + kRoom, kRoom},
      {"last record closes a part: the white space opens one more",
       "<r>\n<a>1</a>\n<a>2</a>\n</r>\n", "@<r>\n<a>1</a>\n<a>2</a></r> | @<r>\n</r>\n", 52 + kRoom,
       kRoom},
      {"sections replayed back to back, the empty one included",
       "<r><总账基础信息>h</总账基础信息>\n<会计科目/><a>1</a><a>2</a><a>3</a></r>",
       "@<r><总账基础信息>h</总账基础信息>\n<会计科目/><a>1</a><a>2</a></r> | "
       "@<r><总账基础信息>h</总账基础信息><会计科目/><a>3</a></r>",
       110 + kRoom, kRoom},
      {"a prefixed name ends the header zone", "<r><p:会计科目/><会计科目/><a/><a/></r>",
       "@<r><p:会计科目/><会计科目/><a/><a/></r> | @<r></r>", 80 + kRoom, kRoom},
      {"a section after a record is a record", "<r><a/><会计科目/><a/></r>",
       "@<r><a/><会计科目/><a/></r> | @<r></r>", 62 + kRoom, kRoom},
      {"a large second record is taken whole",
       "<r><a/><a>0123456789012345678901234567890123456789</a><a/></r>",
       "@<r><a/><a>0123456789012345678901234567890123456789</a></r> | @<r><a/></r>", 50 + kRoom,
       kRoom},
      {"a first record at the threshold", "<r><a>12</a></r>",
       "error(1): 单条记录超过 95MB 上限，无法在不破坏记录完整性的情况下分割", kMax, kMax - 50},
      {"a first record below the threshold", "<r><a>1</a></r>", "@<r><a>1</a></r>", kMax,
       kMax - 50},
      {"a part of replayed sections alone at the threshold", "<r><总账基础信息/><a/></r>",
       "error(2): 单条记录超过 0MB 上限，无法在不破坏记录完整性的情况下分割", 64 + kRoom, kRoom},
  };
  expect_splits(cases);
}

TEST_F(SplitLoopTest, ClosesAPartExactlyAtTheThreshold) {
  const std::string input = "<r><a>1</a><a>2</a><a>3</a></r>";
  const std::uint64_t after_two = kDecl.size() + std::string_view("<r><a>1</a><a>2</a>").size();
  EXPECT_EQ(split(input, after_two + 1 + kRoom, kRoom),
            "@<r><a>1</a><a>2</a><a>3</a></r> | @<r></r>");
  EXPECT_EQ(split(input, after_two + kRoom, kRoom), "@<r><a>1</a><a>2</a></r> | @<r><a>3</a></r>");
}

// No part grows past `max_bytes` with its closing tag: a part that would is cut back to its
// last record end and what followed moves into the next part, or, where no part can hold it,
// the split is refused at once, naming what is too large. The usual head "@<r>" is 41 bytes
// and the root's end tag 4, so a part holds 35 bytes of records at the limit of 80.
TEST_F(SplitLoopTest, KeepsEveryPartWithinTheLimit) {
  const std::string x25(25, 'x'), x40(40, 'x'), s20(20, ' '), s25(25, ' '), s40(40, ' ');
  const std::string c100(100, 'c'), x50(50, 'x');
  const std::string between =
      "error(1): 记录之间的内容（文本、空白、注释、处理指令或 CDATA 段）超过 0MB "
      "上限，无法分割：它须整个放入一个分割文件";
  const std::string after =
      "error(1): 根元素之后的内容（空白、注释、处理指令）超过 0MB "
      "上限，无法分割：它须整个放入最后一个分割文件";
  const std::string single = "error(1): 单条记录超过 0MB 上限，无法在不破坏记录完整性的情况下分割";
  struct LimitCase {
    std::string_view name;
    std::string input, want;
    std::uint64_t max_bytes = 80;
  };
  const LimitCase cases[] = {
      {"a record that would pass the limit moves into the next part",
       "<r><a>1</a><b>" + x25 + "</b><a>2</a></r>",
       "@<r><a>1</a></r> | @<r><b>" + x25 + "</b></r> | @<r><a>2</a></r>"},
      {"a record that no part holds is refused as it passes the limit",
       "<r><a>1</a><b>" + x40 + "</b><a>2</a></r>", single},
      {"a first record that passes the limit", "<r><b>" + x40 + "</b></r>", single},
      {"white space between records moves with the record after it",
       "<r><a>1</a>" + s20 + "<a>2</a></r>", "@<r><a>1</a></r> | @<r>" + s20 + "<a>2</a></r>"},
      {"white space between records that no part holds", "<r><a>1</a>" + s40 + "<a>2</a></r>",
       between},
      {"a comment between records that no part holds", "<r><a>1</a><!--" + x40 + "--></r>",
       between},
      {"what follows the root moves with the root's end tag",
       "<r><a>1</a><a>2</a></r>" + s25 + "<!--c-->",
       "@<r><a>1</a><a>2</a></r> | @<r></r>" + s25 + "<!--c-->"},
      {"what follows the root that no part holds", "<r><a>1</a></r>" + s40, after},
      // The tail began inside the second section: the next part replays only the first, and
      // the second arrives whole in the tail.
      {"a tail from inside a section",
       "<!--" + c100 + "--><r><总账基础信息/><会计科目>" + x50 + "</会计科目><a/></r>",
       "@<!--" + c100 + "--><r><总账基础信息/></r> | @<r><总账基础信息/><会计科目>" + x50 +
           "</会计科目><a/></r>",
       200},
      // The moved part declares what the part opened after the record end would have.
      {"a declaration right after the record end",
       "<r><a>1</a><?xml version=\"1.1\"?><b>" + x25 + "</b></r>",
       "@<r><a>1</a></r> | <?xml version=\"1.1\" encoding=\"UTF-8\"?><r><b>" + x25 + "</b></r>"},
      {"a declaration after bytes that followed the record end",
       "<r><a>1</a> <?xml version=\"1.1\"?><b>" + x25 + "</b><a>2</a></r>",
       "@<r><a>1</a></r> | @<r> <b>" + x25 +
           "</b></r> | <?xml version=\"1.1\" encoding=\"UTF-8\"?><r><a>2</a></r>"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool skim : {true, false}) {
      skim_ = skim;
      for (std::size_t buffer : {XmlReader::kMinBufferSize, XmlReader::kBufferSize}) {
        SCOPED_TRACE(fmt::format("skim {}, buffer {}", skim, buffer));
        // A token in pieces may move before it shows that it fits no part; which parts were
        // created by then (all removed by the job) is not compared.
        std::string got = split(c.input, c.max_bytes, 1, buffer);
        if (got.starts_with("error(")) got.replace(6, got.find(')') - 6, "1");
        EXPECT_EQ(got, c.want);
        for (const auto& part : state_->finished_parts) {
          EXPECT_LE(std::filesystem::file_size(part), c.max_bytes);
        }
      }
    }
  }
  // Each part is reported as it opens, a moved one too.
  split("<r><a>1</a><b>" + x25 + "</b><a>2</a></r>", 80, 1);
  std::erase_if(reports_, [](const std::string& r) { return r.starts_with("P"); });
  EXPECT_EQ(fmt::format("{}", fmt::join(reports_, " ")), "Ft_1.xml#1 Ft_2.xml#2 Ft_3.xml#3");
}

// What a part must begin with is kept whole (the prolog and the root's start tag for part 1,
// the root's start tag and the recorded sections for every later part); once that alone
// passes the limit the split fails there, naming what is too large. Up to the limit the
// split goes on as before: it may succeed, or meet the single-record rule. Every row reads
// the same at every buffer size, and nothing kept grows past the limit.
TEST_F(SplitLoopTest, RefusesWhatEveryPartBeginsWithPastTheLimit) {
  constexpr std::uint64_t kLimit = 2'000'000;
  // `open`, filler and `close`, `total` bytes long together with the declaration and `rest`.
  auto sized = [](std::string_view open, std::string_view close, std::uint64_t total,
                  std::string_view rest = "") {
    const std::size_t fixed = kDecl.size() + open.size() + close.size() + rest.size();
    return std::string(open) + std::string(total - fixed, 'x') + std::string(close);
  };
  const std::string prolog_error =
      "error(0): 根元素之前的内容（注释、处理指令、DOCTYPE）超过 2MB "
      "上限，无法分割：第一个分割文件须以它开头";
  const std::string root_error =
      "error(0): 根元素的开始标签超过 2MB 上限，无法分割：每个分割文件都须以它开头";
  const std::string with_prolog_error =
      "error(0): 根元素之前的内容连同根元素的开始标签超过 2MB "
      "上限，无法分割：第一个分割文件须以它们开头";
  auto sections_error = [](std::string_view section) {
    return fmt::format(
        "error(1): 根元素的开始标签和基础信息段（至“{}”）超过 2MB "
        "上限，无法分割：每个分割文件都须以它们开头",
        section);
  };
  const std::string single_record =
      "error(1): 单条记录超过 2MB 上限，无法在不破坏记录完整性的情况下分割";
  const std::string comment = sized("<!--", "-->", kLimit);
  const std::string root_at_limit = sized("<r a='", "'>", kLimit);
  const std::string empty_root_at_limit = sized("<r a='", "'/>", kLimit);
  const std::string section_at_limit = sized("<总账基础信息>", "</总账基础信息>", kLimit, "<r>");
  struct LimitCase {
    std::string_view name;
    std::string input, want;
  };
  const LimitCase cases[] = {
      {"comment at the limit, then the root", comment + "<r/>", with_prolog_error},
      {"comment over", sized("<!--", "-->", kLimit + 1) + "<r/>", prolog_error},
      {"PI over", sized("<?p ", "?>", kLimit + 1) + "<r/>", prolog_error},
      {"DOCTYPE over", sized("<!DOCTYPE ", ">", kLimit + 1) + "<r/>", prolog_error},
      {"no root after a prolog over", sized("<!--", "-->", kLimit + 1), prolog_error},
      {"prolog and empty root at the limit", sized("<!--", "-->", kLimit, "<r/>") + "<r/>",
       "@" + sized("<!--", "-->", kLimit, "<r/>") + "<r/>"},
      {"prolog and root over", sized("<!--", "-->", kLimit, "<r/>") + "<r a/>", with_prolog_error},
      {"empty root at the limit", empty_root_at_limit, "@" + empty_root_at_limit},
      {"root at the limit: no room for its end tag", root_at_limit + "<a/></r>", root_error},
      {"root and its end tag at the limit: its first record is too large",
       sized("<r a='", "'>", kLimit, "</r>") + "<a/></r>", single_record},
      {"a short prolog, then a root too large alone", "<!---->" + root_at_limit + "</r>",
       root_error},
      {"a long prolog, then a root too large alone",
       sized("<!--", "-->", kLimit / 2) + root_at_limit + "</r>", root_error},
      {"a long prolog, then an empty root too large alone",
       sized("<!--", "-->", kLimit / 2) + sized("<r a='", "'/>", kLimit + 1), root_error},
      {"a prolog, then a root that fits alone but not with it",
       "<!---->" + sized("<r a='", "'>", kLimit, "</r>") + "</r>", with_prolog_error},
      {"a long prolog, then an empty root that fits alone but not with it",
       sized("<!--", "-->", kLimit / 2) + empty_root_at_limit, with_prolog_error},
      {"root over", sized("<r a='", "'>", kLimit + 1) + "<a/></r>", root_error},
      {"empty root over", sized("<r a='", "'/>", kLimit + 1), root_error},
      {"section at the limit: no room for the root's end tag",
       "<r>" + section_at_limit + "<a/></r>", sections_error("总账基础信息")},
      {"section and the root's end tag at the limit: the first record is too large",
       "<r>" + sized("<总账基础信息>", "</总账基础信息>", kLimit, "<r></r>") + "<a/></r>",
       single_record},
      {"section over",
       "<r>" + sized("<总账基础信息>", "</总账基础信息>", kLimit + 1, "<r>") + "<a/></r>",
       sections_error("总账基础信息")},
      {"second section over, white space between not counted",
       "<r><总账基础信息/>\n" + sized("<会计科目 k='", "'/>", kLimit + 1, "<r><总账基础信息/>") +
           "<a/></r>",
       sections_error("会计科目")},
      {"root tag and section over",
       sized("<r a='", "'>", kLimit / 2) +
           sized("<部门>", "</部门>", kLimit / 2 + 1 + kDecl.size()) + "</r>",
       sections_error("部门")},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t buffer :
         {XmlReader::kMinBufferSize, std::size_t{4096}, XmlReader::kBufferSize}) {
      SCOPED_TRACE(buffer);
      const std::string got = split(c.input, kLimit, 0, buffer);
      EXPECT_TRUE(got == c.want) << got.substr(0, 300);
      EXPECT_LE(state_->prolog_events.size(), kLimit);
      EXPECT_LE(state_->header_events.size(), kLimit);
    }
  }
}

// A name is refused past its bound inside a record too, where runs of tags are skimmed.
TEST_F(SplitLoopTest, RefusesALongNameInsideARecord) {
  const std::string name(XmlReader::kMaxNameBytes, 'n'), longer = name + "n";
  const std::string fits = "<r><a/><a><" + name + "/></a></r>";
  for (bool skim : {true, false}) {
    SCOPED_TRACE(skim);
    skim_ = skim;
    EXPECT_TRUE(split(fits) == "@" + fits);
    EXPECT_EQ(split("<r><a/><a><" + longer + "/></a></r>"),
              "error(1): XML 解析出错，文件可能已损坏：第 1 行第 11 "
              "列的开始标签中的元素名超过 50000 字节的上限");
  }
}

// Tokens longer than the reader's buffer come in pieces; the parts and the failures are those
// of the tokens read whole, at every buffer size: what is kept stays whole, white space is
// judged over all pieces, and a reader error inside a token wins over what the token breaks.
TEST_F(SplitLoopTest, GivesTheSameResultForTokensInPieces) {
  const std::string w(40, 'w'), blanks(40, ' '), text = "现金 &amp; 银行存款" + w;
  const std::string document =
      "<?xml version=\"1.0\"?>\n<!--" + w + "-->\n<!DOCTYPE r [<?p ]?>]>\n<?p " + w + "?>" +
      blanks + "<r a='" + w + "'>\n<总账基础信息 k=\"" + w + "\">" + text + "<![CDATA[" + w +
      "]]]]><!--" + w + "--></总账基础信息>\n<a>" + text + "</a>\n<a k='" + w + "'/>\n<a><!--" + w +
      "--><?p " + w + "?><![CDATA[" + w + "]]><b k='" + w + "'>" + w + "</b></a>\n</r>" + blanks +
      "<!--" + w + "-->";
  struct PieceCase {
    std::string_view name;
    std::string input;
    std::string want;
    std::size_t fail_at = SIZE_MAX;
  };
  const std::string parse = "XML 解析出错，文件可能已损坏：";
  const PieceCase cases[] = {
      {"a document", document, split(document, 600, 0)},
      {"text after the root", "<r/>" + blanks + "x" + blanks, "error(1): 根元素之后存在非法内容"},
      {"text after the root cut", "<r/>x" + blanks, "error(1): " + parse + "I/O error: boom", 45},
      {"text before the root", blanks + "x" + blanks + "<r/>", "error(0): 根元素之前存在非法内容"},
      {"text before the root cut", "x" + blanks + "<r/>", "error(0): " + parse + "I/O error: boom",
       41},
      {"second root", "<r/><r k='" + w + "'/>", "error(1): XML 存在多个根元素"},
      {"second root cut", "<r/><r k='" + w + "'/>", "error(1): " + parse + "I/O error: boom", 50},
      {"CDATA after the root", "<r/><![CDATA[" + w + "]]>", "error(1): 根元素之后存在非法内容"},
      {"CDATA before the root cut", "<![CDATA[" + w,
       "error(0): " + parse + "第 1 行第 1 列的 CDATA 段直到文件结尾仍未结束"},
      {"DOCTYPE inside the root", "<r><!DOCTYPE " + w + "></r>",
       "error(1): DOCTYPE 出现在根元素之后"},
      {"DOCTYPE inside the root cut", "<r><!DOCTYPE " + w,
       "error(1): " + parse + "第 1 行第 4 列的 DOCTYPE 声明直到文件结尾仍未结束"},
      {"root tag cut", "<r k='" + w,
       "error(0): " + parse + "第 1 行第 1 列的开始标签中带引号的属性值直到文件结尾仍未结束"},
      {"a single record too large", "<r><a k='" + w + "'>" + text + "</a></r>",
       "error(1): 单条记录超过 0MB 上限，无法在不破坏记录完整性的情况下分割"},
  };
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t max_bytes = c.input == document ? 600 : 100;
    ASSERT_EQ(split(c.input, max_bytes, 0, XmlReader::kBufferSize, c.fail_at), c.want);
    for (std::size_t size = XmlReader::kMinBufferSize; size <= c.input.size(); ++size) {
      ASSERT_EQ(split(c.input, max_bytes, 0, size, c.fail_at), c.want) << "buffer " << size;
    }
  }
  EXPECT_NE(cases[0].want.find(" | @<r a='" + w + "'><总账基础信息 k=\"" + w + "\">" + text),
            std::string::npos)
      << cases[0].want;
}

// Records for the comparisons below: nested elements, attributes whose quoted values hold
// "<" and ">", the odd forms of tags, and white space between them; unless `others` is
// false, also comments, PIs and CDATA among the records and end tags with white space.
std::string random_records(std::mt19937& rng, std::size_t records, bool others = true) {
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  const auto chance = [&](std::size_t percent) { return pick(100) < percent; };
  static constexpr std::string_view kNames[] = {"a",  "凭证",  "p:b", "记账凭证明细行",
                                                "x1", "c\x01d"};
  static constexpr std::string_view kTexts[] = {"1", "现金 &amp; 银行", "a > b", "\n  ", "", "贷"};
  static constexpr std::string_view kAttributes[] = {"",       " k='v'",         " k=\"a>b\"",
                                                     " k='<'", " a=\"1\" b='2'", "\n k='\"'"};
  static constexpr std::string_view kOthers[] = {"<!--c>-->", "<?p x?>", "<![CDATA[<a>]]>", "&lt;"};
  std::string doc;
  std::vector<std::string_view> open;
  for (std::size_t r = 0; r < records; ++r) {
    doc += chance(70) ? "\n  " : "";
    const std::string_view record = kNames[pick(std::size(kNames))];
    if (chance(10)) {
      doc += fmt::format("<{}{}/>", record, kAttributes[pick(std::size(kAttributes))]);
      continue;
    }
    doc += fmt::format("<{}{}>", record, kAttributes[pick(std::size(kAttributes))]);
    open.push_back(record);
    for (std::size_t t = pick(12); t > 0; --t) {
      switch (pick(6)) {
        case 0:
        case 1:
          if (open.size() < 5) {
            const std::string_view name = kNames[pick(std::size(kNames))];
            doc += fmt::format("<{}{}>", name, kAttributes[pick(std::size(kAttributes))]);
            open.push_back(name);
            break;
          }
          [[fallthrough]];
        case 2:
          if (open.size() > 1) {
            doc += fmt::format("</{}{}>", open.back(), others && chance(10) ? " " : "");
            open.pop_back();
            break;
          }
          [[fallthrough]];
        case 3:
          doc += kTexts[pick(std::size(kTexts))];
          break;
        case 4:
          doc += fmt::format("<{}{}/>", kNames[pick(std::size(kNames))],
                             chance(20) ? " " : kAttributes[pick(std::size(kAttributes))]);
          break;
        default:
          doc += others ? kOthers[pick(std::size(kOthers))] : kTexts[pick(std::size(kTexts))];
          break;
      }
    }
    for (; !open.empty(); open.pop_back()) doc += fmt::format("</{}>", open.back());
  }
  return doc;
}

// A document of random records, sometimes with one fault anywhere or cut off.
std::string random_document(std::mt19937& rng) {
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  const auto chance = [&](std::size_t percent) { return pick(100) < percent; };
  static constexpr std::string_view kFaults[] = {
      "</zz>", "< a>", "</>", "<a k='x>", "<!x>", "<!DOCTYPE d>", "</a b>", "<a", "]]>", "<",
  };
  std::string doc = chance(50) ? "<?xml version=\"1.0\"?>\n" : "";
  doc += chance(50) ? "<r>" : "<r k='v>'>";
  if (chance(50)) doc += "<总账基础信息><a>h</a></总账基础信息>\n";
  doc += random_records(rng, 1 + pick(40));
  if (chance(10)) {
    doc += "</r>\n<r k='second root'/>";
  } else {
    doc += chance(50) ? "\n</r>\n" : "</r><!-- the end -->\n";
  }
  if (chance(30)) doc.insert(pick(doc.size()), kFaults[pick(std::size(kFaults))]);
  if (chance(10)) doc.resize(pick(doc.size()));
  return doc;
}

// Skimming runs of tokens changes nothing: the parts, the failures and the reports are those
// of reading every token as an event, over documents with faults anywhere, at buffer sizes
// that move every refill point, at thresholds that close parts often, with a source that
// fails at some byte.
TEST_F(SplitLoopTest, SkimmingGivesTheResultsOfReadingEveryEvent) {
  std::mt19937 rng(20261215);
  std::size_t parts = 0, failures = 0;
  for (std::size_t i = 0; i < 400; ++i) {
    const std::string doc = random_document(rng);
    const std::size_t buffer = std::array<std::size_t, 6>{16, 17, 31, 64, 257, 65536}[i % 6];
    const std::uint64_t max_bytes = 60 + rng() % 600;
    const std::uint64_t margin = std::array<std::uint64_t, 3>{0, 7, 40}[i % 3];
    const std::size_t fail_at = i % 5 == 0 ? rng() % (doc.size() + 1) : SIZE_MAX;
    SCOPED_TRACE(
        fmt::format("document {} of {} bytes, buffer {}, max {}, margin {}, fail at {}: {}", i,
                    doc.size(), buffer, max_bytes, margin, fail_at, doc));
    skim_ = false;
    const std::string want = split(doc, max_bytes, margin, buffer, fail_at);
    const std::vector<std::string> want_reports = reports_;
    skim_ = true;
    ASSERT_EQ(split(doc, max_bytes, margin, buffer, fail_at), want);
    ASSERT_EQ(reports_, want_reports);
    parts += static_cast<std::size_t>(std::count(want.begin(), want.end(), '|'));
    failures += want.starts_with("error(") ? 1u : 0u;
  }
  // The documents cover both outcomes and many parts.
  EXPECT_GT(parts, 400u);
  EXPECT_GT(failures, 80u);
  EXPECT_LT(failures, 320u);
}

// Against the split into one part: at any limit, each part stays within it, and the parts
// without their heads (and but for the last, without the root's end tag that closes them)
// are that one part's records and what stands between them, each record in exactly one part;
// or the split is refused as too large.
TEST_F(SplitLoopTest, SplitsIntoPartsThatTogetherHoldTheOnePart) {
  std::mt19937 rng(20261216);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  const std::string refusals[] = {
      "单条记录超过 0MB 上限，无法在不破坏记录完整性的情况下分割",
      "记录之间的内容（文本、空白、注释、处理指令或 CDATA 段）超过 0MB "
      "上限，无法分割：它须整个放入一个分割文件",
      "根元素之后的内容（空白、注释、处理指令）超过 0MB "
      "上限，无法分割：它须整个放入最后一个分割文件",
  };
  std::size_t split_ok = 0, parts = 0;
  for (std::size_t i = 0; i < 300; ++i) {
    const std::string root = pick(2) == 0 ? "<r>" : "<r k='v>'>";
    const std::string doc = (pick(2) == 0 ? "<?xml version=\"1.0\"?>\n" : "") + root +
                            random_records(rng, 1 + pick(40)) +
                            (pick(2) == 0 ? "\n</r>\n" : "</r><!-- the end -->\n");
    const std::string head = "@" + root;
    const std::string whole = split(doc);
    ASSERT_TRUE(whole.starts_with(head)) << whole;
    const std::uint64_t max_bytes = 100 + pick(600);
    const std::uint64_t margin = std::array<std::uint64_t, 3>{0, 7, 40}[i % 3];
    const std::size_t buffer = std::array<std::size_t, 3>{16, 64, 65536}[i % 3];
    SCOPED_TRACE(fmt::format("document {}, max {}, margin {}, buffer {}: {}", i, max_bytes, margin,
                             buffer, doc));
    const std::string got = split(doc, max_bytes, margin, buffer);
    if (got.starts_with("error(")) {
      const std::string message = got.substr(got.find(": ") + 2);
      EXPECT_NE(std::find(std::begin(refusals), std::end(refusals), message), std::end(refusals))
          << message;
      continue;
    }
    ++split_ok;
    std::string joined;
    for (std::size_t n = 0; n < state_->finished_parts.size(); ++n) {
      const auto& path = state_->finished_parts[n];
      EXPECT_LE(std::filesystem::file_size(path), max_bytes) << "part " << n + 1;
      std::string text = read_file(path);
      ASSERT_TRUE(text.starts_with(kDecl));
      text.replace(0, kDecl.size(), "@");
      ASSERT_TRUE(text.starts_with(head)) << text;
      text.erase(0, head.size());
      if (n + 1 < state_->finished_parts.size()) {
        ASSERT_TRUE(text.ends_with("</r>")) << text;
        text.resize(text.size() - 4);
      }
      joined += text;
    }
    parts += state_->finished_parts.size();
    EXPECT_EQ(joined, whole.substr(head.size()));
  }
  // Both outcomes, and many parts.
  EXPECT_GT(split_ok, 100u);
  EXPECT_GT(parts, 3 * split_ok);
}

// A report before the first read, then one before the read after each move of the count,
// in order with the parts' starts.
TEST_F(SplitLoopTest, ReportsEveryNewCountBeforeTheNextRead) {
  EXPECT_EQ(split("<r><a/></r>"), "@<r><a/></r>");
  EXPECT_EQ(fmt::format("{}", fmt::join(reports_, " ")), "P0/11 Ft_1.xml#1 P11/11");

  const std::string input = "<r>" + std::string(40, 't') + "<a/></r>";
  EXPECT_EQ(split(input, kMax, kMargin, XmlReader::kMinBufferSize), "@" + input);
  EXPECT_EQ(fmt::format("{}", fmt::join(reports_, " ")),
            "P0/51 Ft_1.xml#1 P16/51 P19/51 P35/51 P51/51");
}

TEST_F(SplitLoopTest, StopsAtACancelBeforeTheNextRead) {
  on_report_ = [this](const ProgressEvent& e) {
    if (std::holds_alternative<FileStarted>(e)) cancel_ = true;
  };
  EXPECT_EQ(split("<r><a/></r>"), "error(1): 已取消分割");
  EXPECT_TRUE(state_->writer);  // the open part is left open
  EXPECT_TRUE(state_->finished_parts.empty());
  EXPECT_EQ(reports_.size(), 2u);  // no report after the cancel
}

TEST_F(SplitLoopTest, PassesSourceAndCreationFailuresOn) {
  state_ = std::make_unique<SplitState>();
  state_->out_dir = dir();
  state_->stem = "t";
  XmlReader reader(source("<r><a/>", {.fail_at = 5}));
  const SplitContext context{cancel_, on_progress_, bytes_read_, 7};
  std::vector<char> buf;
  auto r = run_split_loop(context, *state_, reader, buf);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "XML 解析出错，文件可能已损坏：I/O error: boom");

  remove_files(state_->created_parts);
  std::filesystem::create_directory(dir() / "t_1.xml.part");
  EXPECT_EQ(split("<r/>"), "error(0): 创建输出文件 t_1.xml 失败：Is a directory");
}

// A long token streams through: the progress keeps rising inside it, and a cancel lands
// inside it.
TEST_F(SplitLoopTest, ReportsProgressAndStopsInsideALongToken) {
  const std::string input = "<r><a>" + std::string(1'000'000, 't') + "</a></r>";
  EXPECT_EQ(split(input), "@" + input);
  std::vector<std::string> distinct = reports_;
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_GT(distinct.size(), input.size() / XmlReader::kBufferSize);

  on_report_ = [this](const ProgressEvent& e) {
    const auto* p = std::get_if<Progress>(&e);
    if (p != nullptr && p->done >= input_half_) cancel_ = true;
  };
  input_half_ = input.size() / 2;
  EXPECT_EQ(split(input), "error(1): 已取消分割");
  EXPECT_LT(bytes_read_, input.size());
}

// White space inside an end tag or after a DOCTYPE's keyword yields no event however long it
// is; a cancel still lands inside it, and is reported as a cancel.
TEST_F(SplitLoopTest, StopsAtACancelInsideWhiteSpaceThatYieldsNoEvent) {
  // Sets the flag once `at` bytes have been read.
  class CancellingSource final : public base::ByteReader {
   public:
    CancellingSource(std::string text, std::size_t at, std::atomic<bool>& cancel)
        : inner_(std::move(text), {.chunk = 1000}), at_(at), cancel_(cancel) {}
    base::IoResult<std::size_t> read(std::span<char> dst) override {
      auto n = inner_.read(dst);
      if (n) served_ += *n;
      if (served_ >= at_) cancel_ = true;
      return n;
    }
    std::size_t served_ = 0;

   private:
    testing::StringSource inner_;
    std::size_t at_;
    std::atomic<bool>& cancel_;
  };
  const std::string blanks(1'000'000, ' ');
  for (const std::string& input :
       {"<r><a>1</a" + blanks + "></r>", "<!DOCTYPE" + blanks + "r><r/>"}) {
    SCOPED_TRACE(input.substr(0, 12));
    cancel_ = false;
    SplitState state;
    state.out_dir = dir();
    state.stem = "t";
    auto owned = std::make_unique<CancellingSource>(input, input.size() / 2, cancel_);
    CancellingSource& src = *owned;
    XmlReader reader(std::move(owned));
    const SplitContext context{cancel_, on_progress_, bytes_read_, input.size()};
    std::vector<char> buf;
    auto r = run_split_loop(context, state, reader, buf);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "已取消分割");
    EXPECT_LT(src.served_, input.size() / 2 + XmlReader::kBufferSize);
    remove_files(state.created_parts);
  }
}

// An input nested deeper than the reader keeps names of in memory splits as any other, with
// skimming or without, and an end tag deep down is still checked against its own start tag.
TEST_F(SplitLoopTest, ChecksEndTagsOfInputNestedBeyondTheNamesInMemory) {
  constexpr std::size_t kDepth = 3'500'000;  // names of 1 byte: more than NameStack's memory
  auto name = [](std::size_t depth) { return std::string(1, static_cast<char>('a' + depth % 26)); };
  std::string opening = "<r>", closing;
  for (std::size_t i = 0; i < kDepth; ++i) opening += "<" + name(i) + ">";
  for (std::size_t i = kDepth; i-- > 0;) closing += "</" + name(i) + ">";
  ASSERT_GT(kDepth * 3, NameStack::kMemoryBytes);
  const std::string whole = opening + closing + "</r>";
  // The end tags of the outer 1,000 elements are wrong in the last letter.
  std::string wrong = opening + closing.substr(0, closing.size() - 4000) + "</x></r>";
  for (bool skim : {true, false}) {
    SCOPED_TRACE(skim);
    skim_ = skim;
    EXPECT_TRUE(split(whole) == "@" + whole);
    const std::string failed = split(wrong);
    EXPECT_TRUE(failed.starts_with("error(1): XML 解析出错") &&
                failed.ends_with(fmt::format("应为 </{}>，实际为 </x>", name(999))))
        << failed;
  }
}

// A sink that takes `room` bytes (none by default) into `taken`, then refuses every write.
class FullSink final : public base::ByteWriter {
 public:
  explicit FullSink(std::size_t room = 0, std::string* taken = nullptr)
      : room_(room), taken_(taken) {}
  base::IoResult<std::size_t> write(std::span<const char> bytes) override {
    if (room_ == 0) {
      return std::unexpected(base::IoError{base::IoErrorKind::kOther, "No space left on device"});
    }
    const std::size_t n = std::min(room_, bytes.size());
    if (taken_ != nullptr) taken_->append(bytes.data(), n);
    room_ -= n;
    return n;
  }

 private:
  std::size_t room_;
  std::string* taken_;
};

// The part's file is written at the same points when runs are skimmed: a disk that fills up
// takes the same bytes and the same failure is reported, in the middle or at the last flush.
TEST_F(SplitLoopTest, SkimmingWritesThePartAtTheSamePoints) {
  std::mt19937 rng(7);
  // Few tokens that stop a run: the runs are long.
  const std::string input = "<r>" + random_records(rng, 4000, false) + "</r>";
  ASSERT_GT(input.size(), 3 * CountingWriter::kBufferSize);
  const std::size_t n = input.size();
  // Rooms all over the part, so that some fall between the points where the two would
  // write if they wrote at different points.
  std::vector<std::size_t> rooms = {0, 1, 65535, 65536, 65537, n - 1, n, n + 1};
  for (std::size_t room = 1000; room < n; room += 2999) rooms.push_back(room);
  // Reader buffers of other sizes than the part's buffer cut the runs elsewhere.
  for (const std::size_t buffer : {std::size_t{1000}, XmlReader::kBufferSize, std::size_t{100'000}})
    for (const std::size_t room : rooms) {
      std::string results[2], written[2];
      for (const bool skim : {false, true}) {
        SCOPED_TRACE(fmt::format("buffer {}, room {} of {}, skim {}", buffer, room, n, skim));
        std::string taken;
        SplitState state;
        state.writer = std::make_unique<XmlWriter>(std::make_unique<FullSink>(room, &taken));
        XmlReader reader(source(input), buffer);
        const SplitContext context{cancel_, on_progress_, bytes_read_, n, skim};
        std::vector<char> buf;
        auto r = run_split_loop(context, state, reader, buf);
        if (r) r = close_output(state);
        results[skim] = fmt::format("{} after {} bytes", r ? "done" : r.error(), taken.size());
        written[skim] = std::move(taken);
      }
      EXPECT_EQ(results[1], results[0]) << "buffer " << buffer << ", room " << room;
      EXPECT_TRUE(written[1] == written[0]) << "buffer " << buffer << ", room " << room;
    }
}

// A write that fails inside a long token is reported once the token is complete, so that an
// error of the reader inside the token wins, as it does over a token read whole.
TEST_F(SplitLoopTest, ReportsAWriteFailureInsideATokenAtItsEnd) {
  const std::string input = "<r><a>" + std::string(300'000, 't');
  struct FailCase {
    std::string_view name;
    std::size_t fail_at;
    std::string_view want;
  };
  const FailCase cases[] = {
      {"write failure", SIZE_MAX, "写入输出文件失败：I/O error: No space left on device"},
      {"reader error after it", 250'000, "XML 解析出错，文件可能已损坏：I/O error: boom"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    SplitState state;
    state.writer = std::make_unique<XmlWriter>(std::make_unique<FullSink>());
    XmlReader reader(source(input, {.fail_at = c.fail_at}));
    const SplitContext context{cancel_, on_progress_, bytes_read_, input.size()};
    std::vector<char> buf;
    auto r = run_split_loop(context, state, reader, buf);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
  }
}

// Once the stacks have grown to what the input needs, a run allocates nothing per event,
// also across refills of the reader (the event buffer is the caller's, reserved here) and
// through tokens of any length.
TEST_F(SplitLoopTest, AllocatesNothingPerEventOnceWarm) {
  const std::string w(100'000, 'w');
  const std::string long_record =
      "<a k='" + w + "'>" + w + "<!--" + w + "--><![CDATA[" + w + "]]><?p " + w + "?></a>\n";
  std::string input = "<r>" + long_record;
  for (int i = 0; i < 10'000; ++i)
    input += "<a><b k='v'>text &amp; more</b><c/><!--x--><?p?></a>\n";
  for (int i = 0; i < 3; ++i) input += long_record;
  input += "</r>";
  SplitState state;
  state.out_dir = dir();
  state.stem = "t";
  std::atomic<std::uint64_t> served{0};
  XmlReader reader(source(input, {.chunk = 100, .served = &served}));
  // Warm once the first long record and a buffer's worth of the short ones are behind.
  const std::uint64_t warm_at = 3 + long_record.size() + 2 * XmlReader::kBufferSize;
  std::uint64_t warm = 0;
  auto count = [&](const ProgressEvent& e) {
    const auto* p = std::get_if<Progress>(&e);
    if (warm == 0 && p != nullptr && p->done >= warm_at) warm = testing::allocations();
  };
  const SplitContext context{cancel_, count, served, input.size()};
  std::vector<char> buf;
  buf.reserve(4096);
  ASSERT_TRUE(run_split_loop(context, state, reader, buf));
  ASSERT_GT(input.size(), 8 * XmlReader::kBufferSize);
  ASSERT_NE(warm, 0u);
  EXPECT_EQ(testing::allocations(), warm);
}

}  // namespace
}  // namespace splitter
