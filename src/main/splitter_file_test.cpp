#include "main/splitter_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>

#include "main/invoke_handler.h"
#include "main/job_control.h"
#include "main/test_folder.h"
#include "shell/json_text.h"
#include "shell/standin_shell.h"

namespace app {
namespace {

using test::TestFolder;

// Prefixes the JSON with the verdict, so one string comparison checks both.
std::string render(const shell::Answer& answer) {
  return (answer.resolved ? "resolve " : "reject ") + answer.json;
}

nlohmann::ordered_json file_path(const std::filesystem::path& path) {
  return {{"filePath", path.string()}};
}

class SplitterFile : public ::testing::Test {
 protected:
  // The listener receives every emitted event, and manage must succeed so that control() finds the
  // flags.
  explicit SplitterFile(shell::StandinApp::Listener listener = nullptr)
      : app_(std::move(listener)) {
    EXPECT_TRUE(app_.state().manage(JobControl{}));
  }
  shell::Answer split(const std::filesystem::path& path) {
    return app_.call(invoke_handler, "splitter_file", file_path(path));
  }
  JobControl& control() { return job_control_state(app_); }

  TestFolder folder_;
  shell::StandinApp app_;
};

TEST_F(SplitterFile, AnswersAndReleasesTheSlotOnEveryRoad) {
  folder_.write("plain.xml", test::small_document());
  folder_.write("gbk.xml", test::small_document(" encoding=\"GBK\""));
  // gbk_3.xml already exists, so the completed split lists it as stale while writing only
  // gbk_1.xml.
  folder_.write("gbk_3.xml", "older");
  folder_.write("broken.xml", "<r>");
  std::filesystem::create_directory(folder_.path() / "dir");
  // A folder whose name holds a drive prefix and a backslash shows that the outputs text escapes
  // the backslash as a doubled one.
  std::filesystem::create_directory(folder_.path() / "C:\\data");
  folder_.write("C:\\data/ledger.xml", test::small_document(" encoding=\"GBK\""));
  const std::string dir = folder_.path().string();
  struct Case {
    std::string name, path, want;
  };
  // An empty path gets the same message as a missing file, because it fails the metadata read
  // before anything is opened.
  const Case cases[] = {
      {"noop", dir + "/plain.xml", R"(resolve {"status":"noop","outputs":[],"stale":[]})"},
      {"completed with stale", dir + "/gbk.xml",
       fmt::format(R"(resolve {{"status":"completed","outputs":["{}/gbk_1.xml"],)"
                   R"("stale":["gbk_3.xml"]}})",
                   dir)},
      {"backslashes doubled", dir + "/C:\\data/ledger.xml",
       fmt::format(R"(resolve {{"status":"completed","outputs":["{}/C:\\data/ledger_1.xml"],)"
                   R"("stale":[]}})",
                   dir)},
      {"folder", dir + "/dir", R"(reject "指定的路径不是普通文件")"},
      {"missing", dir + "/missing.xml", R"(reject "无法读取文件信息：No such file or directory")"},
      {"empty path", "", R"(reject "无法读取文件信息：No such file or directory")"},
      {"job failure passed unchanged", dir + "/broken.xml",
       R"(reject "XML 文件不完整：存在未闭合的元素，文件可能被截断")"},
      // The system would open gbk.xml itself, and the part's temporary would land on it.
      {"NUL after the name", dir + "/gbk.xml" + std::string("\0.zzz", 5),
       R"(reject "无法读取文件信息：路径中含有空字符（U+0000），不指向任何文件")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = render(split(c.path));
    EXPECT_EQ(got, c.want);
    // Checked after every case, including rejects that happen before any job is spawned and a
    // failure inside the job.
    EXPECT_FALSE(control().running->load());
  }
  // The input file is left untouched, even though it was split.
  EXPECT_EQ(test::read_file(folder_.path() / "gbk.xml"), test::small_document(" encoding=\"GBK\""));
}

// cancel_split sets cancel before the split starts, yet the split still finishes as a noop and
// leaves cancel cleared.
TEST_F(SplitterFile, CancelBeforeTheCallIsDiscarded) {
  const auto input = folder_.write("plain.xml", test::small_document());
  EXPECT_EQ(render(app_.call(invoke_handler, "cancel_split", nlohmann::ordered_json::object())),
            "resolve null");
  EXPECT_EQ(render(split(input)), R"(resolve {"status":"noop","outputs":[],"stale":[]})");
  EXPECT_FALSE(control().cancel->load());
}

TEST_F(SplitterFile, CallerMustBeAWebviewWindow) {
  const auto input = folder_.write("plain.xml", test::small_document());
  shell::WebviewRef webview = app_.main_webview();
  webview.window.webview_labels.push_back("side");
  // cancel is set beforehand so the test can show that rejecting a caller leaves it untouched.
  // With a second label on it, the window no longer counts as a webview window.
  control().cancel->store(true);
  shell::Answer answer =
      app_.start(invoke_handler, "splitter_file", file_path(input), webview).get();
  EXPECT_EQ(render(answer), R"(reject "current webview is not a WebviewWindow")");
  EXPECT_TRUE(control().cancel->load());
  EXPECT_FALSE(control().running->load());
}

// An outer error gains the abnormal-end prefix, while an inner cancel message passes through
// unchanged.
TEST(SplitJobAnswer, AbnormalEndOfTheJob) {
  EXPECT_EQ(render(split_job_answer(std::unexpected(std::string("boom")))),
            R"(reject "分割线程异常退出：boom")");
  EXPECT_EQ(render(split_job_answer(
                base::Result<SplitOutcome>(std::unexpected(std::string("已取消分割"))))),
            R"(reject "已取消分割")");
}

// Cancels through the page's command as soon as the first part has been opened.
class CancelledSplit : public SplitterFile {
 protected:
  CancelledSplit()
      : SplitterFile([this](const shell::EmittedEvent& e) {
          // Acts only on the progress text for the first part, calling cancel_split from the job's
          // thread while the split is still running.
          if (e.payload_json.find("正在生成第1个文件") == std::string::npos) return;
          cancelled_ = app_.call(invoke_handler, "cancel_split", nlohmann::ordered_json::object());
        }) {}
  shell::Answer cancelled_;
};

TEST_F(CancelledSplit, NoPartRemains) {
  const auto input = folder_.write("gbk.xml", test::small_document(" encoding=\"GBK\"", 50));
  shell::Answer answer = split(input);
  EXPECT_EQ(render(cancelled_), "resolve null");
  EXPECT_EQ(render(answer), R"(reject "已取消分割")");
  // Only the input remains, so neither the cancelled part nor its temporary survives.
  EXPECT_EQ(folder_.names(), std::vector<std::string>{"gbk.xml"});
  EXPECT_FALSE(control().running->load());
}

// Holds the job at its first progress text until the test lets it go on.
class BusySplit : public SplitterFile {
 protected:
  BusySplit()
      : SplitterFile([this](const shell::EmittedEvent&) {
          // Only the first event blocks: it signals reached_ and then waits on release_, which
          // stalls the job thread while the slot stays taken.
          if (held_) return;
          held_ = true;
          reached_.set_value();
          release_.get_future().wait();
        }) {}
  bool held_ = false;  // only the job's thread touches it
  std::promise<void> reached_, release_;
};

TEST_F(BusySplit, SecondCallIsRefusedAndTheFirstUnaffected) {
  const auto input = folder_.write("gbk.xml", test::small_document(" encoding=\"GBK\""));
  std::future<shell::Answer> first =
      app_.start(invoke_handler, "splitter_file", file_path(input), app_.main_webview());
  // From here on, the first split holds the slot until release_ is set.
  reached_.get_future().wait();
  // The busy refusal comes before any path check, so even a missing file gets the busy message.
  EXPECT_EQ(render(split(folder_.path() / "missing.xml")),
            R"(reject "已有分割任务正在进行，请等待其完成")");
  // check_outputs answers with an empty list while the job is held at its first progress text.
  EXPECT_EQ(render(app_.call(invoke_handler, "check_outputs", file_path(input))), "resolve []");
  EXPECT_TRUE(control().running->load());
  release_.set_value();
  EXPECT_EQ(render(first.get()),
            fmt::format(R"(resolve {{"status":"completed","outputs":["{}/gbk_1.xml"],)"
                        R"("stale":[]}})",
                        folder_.path().string()));
  EXPECT_FALSE(control().running->load());
  // The first 29 characters are exactly resolve {"status":"completed", which proves the slot is
  // free again and a repeat split runs to completion.
  EXPECT_EQ(render(split(input)).substr(0, 29), R"(resolve {"status":"completed")");
}

}  // namespace
}  // namespace app
