#include "main/progress_texts.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "shell/standin_shell.h"

namespace app {
namespace {

// The payloads the application received, each a JSON text, joined by blanks.
std::string payloads(const shell::StandinApp& app) {
  std::vector<std::string> texts;
  // Each entry is rendered as event=payload, such as percentage="50%", so a case's expected text
  // lists its sends in order.
  for (const auto& e : app.events()) texts.push_back(e.event + "=" + e.payload_json);
  return fmt::format("{}", fmt::join(texts, " "));
}

TEST(ReportProgress, TextsForReportSequences) {
  using splitter::FileStarted;
  using splitter::Progress;
  struct Case {
    std::string_view name;
    std::vector<splitter::ProgressEvent> events;
    std::string_view want;
  };
  // In the first case, 5 of 1000 is 0.5%, a whole 0, so nothing is sent; 10 gives 1% and is sent,
  // 15 stays at 1, and 25 sends 2%.
  const Case cases[] = {
      {"whole percents that rise",
       {Progress{0, 1000}, Progress{5, 1000}, Progress{9, 1000}, Progress{10, 1000},
        Progress{15, 1000}, Progress{25, 1000}},
       R"(percentage="1%" percentage="2%")"},
      {"jumps without the values between",
       {Progress{0, 10}, Progress{5, 10}},
       R"(percentage="50%")"},
      {"past the total is 100 once",
       {Progress{150, 100}, Progress{200, 100}, Progress{100, 100}},
       R"(percentage="100%")"},
      {"empty input sends no percentage but part texts",
       {Progress{0, 0}, FileStarted{"ledger_1.xml", 1}, Progress{7, 0}},
       R"(percentage="请稍后……正在生成第1个文件：ledger_1.xml")"},
      {"every part has its text, percentages unaffected",
       {Progress{50, 100}, FileStarted{"ledger_2.xml", 2}, FileStarted{"ledger_2.xml", 2},
        Progress{50, 100}, Progress{51, 100}},
       R"(percentage="50%" percentage="请稍后……正在生成第2个文件：ledger_2.xml" )"
       R"(percentage="请稍后……正在生成第2个文件：ledger_2.xml" percentage="51%")"},
      {"names escaped as JSON",
       {FileStarted{"a\"b\\c_3.xml", 3}},
       R"(percentage="请稍后……正在生成第3个文件：a\"b\\c_3.xml")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell::StandinApp app;
    // The counter starts at 0, which is why a case's first whole percentage above 0 is sent.
    ProgressReport report{app.main_webview(), std::make_shared<std::atomic<std::uint32_t>>(0)};
    for (const auto& event : c.events) report_progress(report, event);
    EXPECT_EQ(payloads(app), c.want);
  }
}

TEST(ReportProgress, LargeSizesDoNotOverflow) {
  shell::StandinApp app;
  ProgressReport report{app.main_webview(), std::make_shared<std::atomic<std::uint32_t>>(0)};
  // A total of 2^56 with a third done must still come out as 33%.
  const std::uint64_t total = std::uint64_t{1} << 56;
  report_progress(report, splitter::Progress{total / 3, total});
  EXPECT_EQ(payloads(app), R"(percentage="33%")");
}

}  // namespace
}  // namespace app
