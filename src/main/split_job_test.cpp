#include "main/split_job.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "base/open_file_limit.h"
#include "main/test_folder.h"
#include "shell/standin_shell.h"

namespace app {
namespace {

using test::read_file;
using test::TestFolder;
using transcode::Encoding;

// UTF-16 code units of valid UTF-8 text, in the given byte order, after a byte-order mark.
std::string utf16_with_mark(std::string_view utf8, bool little_endian) {
  std::string out;
  auto unit = [&](std::uint32_t u) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += little_endian ? std::string{lo, hi} : std::string{hi, lo};
  };
  unit(0xFEFF);
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t cp = len == 1 ? b : b & (0x3Fu >> (len - 1));
    for (std::size_t k = 1; k < len; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    }
    i += len;
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

std::string render(const base::Result<EncodingDecision>& d) {
  if (!d) return "error " + d.error();
  return fmt::format("{} declares_other={}",
                     d->transcode_from ? transcode::encoding_name(*d->transcode_from) : "as UTF-8",
                     d->declares_other);
}

TEST(DetectEncoding, DecisionOrder) {
  const std::string undecidable =
      "error 文件内容不是有效的 UTF-8，且无法从 XML 声明确定源编码；为避免数据损坏已中止";
  const std::string gbk_decl = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
  const std::string cut_char = std::string(kHeadBytes - 2, 'x') + "\xE6\x95";
  struct Case {
    std::string name, head, want;
  };
  const Case cases[] = {
      {"empty", "", "as UTF-8 declares_other=false"},
      {"UTF-8 mark", "\xEF\xBB\xBF<r/>", "as UTF-8 declares_other=false"},
      {"UTF-8 mark and GBK declaration", "\xEF\xBB\xBF" + gbk_decl + "<r/>",
       "as UTF-8 declares_other=true"},
      {"UTF-8 mark beats invalid bytes", "\xEF\xBB\xBF<r>\xFF</r>",
       "as UTF-8 declares_other=false"},
      {"FF FE alone", "\xFF\xFE", "UTF-16LE declares_other=false"},
      {"FE FF", std::string("\xFE\xFF\x00<", 4), "UTF-16BE declares_other=false"},
      {"valid head with GBK declaration", gbk_decl + "<r>数据</r>", "as UTF-8 declares_other=true"},
      {"valid head declaring UTF-8", "<?xml version='1.0' encoding='utf-8'?><r/>",
       "as UTF-8 declares_other=false"},
      {"head cut inside a character", cut_char, "as UTF-8 declares_other=false"},
      {"invalid head with GBK declaration", gbk_decl + "<r>\xC4\xE3</r>",
       "GBK declares_other=false"},
      {"invalid head, label with blanks and capitals",
       "<?xml version=\"1.0\" encoding=\" Shift_JIS \"?><r>\x82</r>",
       "Shift_JIS declares_other=false"},
      {"invalid head with a UTF-16 label", "<?xml encoding=\"utf-16le\"?>\xFF",
       "UTF-16LE declares_other=false"},
      {"invalid head with a replacement label", "<?xml encoding=\"iso-2022-kr\"?>\xFF",
       "replacement declares_other=false"},
      {"invalid head without declaration", "<r>\xFF</r>", undecidable},
      {"invalid head declaring utf-8", "<?xml encoding=\"utf-8\"?><r>\xFF</r>", undecidable},
      {"invalid head declaring utf8", "<?xml encoding=\"utf8\"?><r>\xFF</r>", undecidable},
      {"invalid head with an unknown label", "<?xml encoding=\"klingon\"?><r>\xFF</r>",
       undecidable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(detect_encoding(c.head)), c.want);
  }
}

// A job's result in one line: the outcome with outputs relative to the folder, or the error;
// then what the folder holds. cancelled sets the cancel flag before the job starts; limits
// are the parts' limits.
std::string run_in(const TestFolder& folder, const std::filesystem::path& input,
                   shell::StandinApp& app, bool cancelled = false, PartLimits limits = {}) {
  ProgressReport report{app.main_webview(), std::make_shared<std::atomic<std::uint32_t>>(0)};
  auto result =
      run_split_job(input, std::make_shared<std::atomic<bool>>(cancelled), report, limits);
  std::string line;
  if (!result) {
    line = "error " + result.error();
  } else {
    std::vector<std::string> outputs;
    const std::string prefix = folder.path().string() + "/";
    for (const std::string& path : result->outputs) {
      outputs.push_back(path.starts_with(prefix) ? path.substr(prefix.size()) : "!" + path);
    }
    line = fmt::format("{} [{}] stale [{}]", result->noop ? "noop" : "completed",
                       fmt::join(outputs, " "), fmt::join(result->stale, " "));
  }
  return fmt::format("{} | {}", line, fmt::join(folder.names(), " "));
}

TEST(RunSplitJob, SmallInputs) {
  const std::string gbk_body =
      "<?xml version=\"1.0\" encoding=\"GBK\"?><r><a>\xC4\xE3\xBA\xC3</a></r>";
  // Valid UTF-8 up to past the head, then a byte that is not.
  const std::string late_invalid =
      "<r><a>" + std::string(kHeadBytes + 100'000, 'x') + "\xFF</a></r>";
  // The three bytes of one character straddle the end of the head.
  std::string straddling = "<r><a>";
  straddling += std::string(kHeadBytes - 2 - straddling.size(), 'x') + "数</a></r>";
  struct Case {
    std::string name, bytes, want, part_starts;  // part_starts: the head of doc_1.xml, if any
  };
  const Case cases[] = {
      {"UTF-8 without mark or declaration", test::small_document(), "noop [] stale [] | doc.xml",
       ""},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + test::small_document(), "noop [] stale [] | doc.xml",
       ""},
      {"declares UTF-8", test::small_document(" encoding=\"UTF-8\""), "noop [] stale [] | doc.xml",
       ""},
      {"head cut inside a character", straddling, "noop [] stale [] | doc.xml", ""},
      {"valid head declaring GBK", test::small_document(" encoding=\"GBK\""),
       "completed [doc_1.xml] stale [] | doc.xml doc_1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><数据>"},
      {"GBK body", gbk_body, "completed [doc_1.xml] stale [] | doc.xml doc_1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><a>你好</a></r>"},
      {"UTF-16LE", utf16_with_mark(test::small_document(), true),
       "completed [doc_1.xml] stale [] | doc.xml doc_1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><数据>"},
      {"UTF-16BE", utf16_with_mark(test::small_document(), false),
       "completed [doc_1.xml] stale [] | doc.xml doc_1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><数据>"},
      {"invalid head without declaration", "<r>\xFF</r>",
       "error 文件内容不是有效的 UTF-8，且无法从 XML 声明确定源编码；为避免数据损坏已中止 | "
       "doc.xml",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    shell::StandinApp app;
    const auto input = folder.write("doc.xml", c.bytes);
    EXPECT_EQ(run_in(folder, input, app), c.want);
    if (!c.part_starts.empty()) {
      EXPECT_TRUE(read_file(folder.path() / "doc_1.xml").starts_with(c.part_starts));
    }
  }
}

TEST(RunSplitJob, FailuresInsideTheRunRemoveEveryTemporary) {
  struct Case {
    std::string name, bytes, message;
    bool cancelled = false;  // the cancel flag is set when the job starts
  };
  const Case cases[] = {
      {"invalid byte after a valid head",
       "<r><a>" + std::string(kHeadBytes + 100'000, 'x') + "\xFF</a></r>",
       "XML 解析出错，文件可能已损坏：I/O error: "
       "文件包含无法用声明编码解码的字节，已中止以免产出损坏数据"},
      {"FF FE alone", "\xFF\xFE", "文件为空或缺少根元素，不是有效的 XML"},
      {"unclosed root", "<r><a>1</a>", "XML 文件不完整：存在未闭合的元素，文件可能被截断"},
      // A cancel is seen before the split loop, even before the encoding decision.
      {"cancelled", test::small_document(" encoding=\"GBK\""), "已取消分割", true},
      {"cancelled, head whose encoding cannot be decided", "<r>\xFF</r>", "已取消分割", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    shell::StandinApp app;
    const auto input = folder.write("doc.xml", c.bytes);
    const std::string got = run_in(folder, input, app, c.cancelled);
    // The message as the run built it, and nothing left beside the input.
    EXPECT_EQ(got, "error " + c.message + " | doc.xml");
  }
}

// At a small limit: a record that no part can hold is refused and nothing is left; one that
// would pass the limit moves into the next part; a file larger than a part may be is never
// answered noop, also when it makes one part; and every committed part is within the limit.
TEST(RunSplitJob, NoPartPassesTheLimit) {
  constexpr PartLimits kLimits{.max_bytes = 1'000, .margin = 1'000 / 16};
  const std::string record = "<a>" + std::string(500, 'x') + "</a>";
  struct Case {
    std::string name, bytes, want;
  };
  const Case cases[] = {
      {"a later record too large", "<r>" + record + "<a>" + std::string(1'000, 'x') + "</a></r>",
       "error 单条记录超过 0MB 上限，无法在不破坏记录完整性的情况下分割 | doc.xml"},
      {"a later record moved", "<r>" + record + record + "</r>",
       "completed [doc_1.xml doc_2.xml] stale [] | doc.xml doc_1.xml doc_2.xml"},
      // White space inside an end tag is dropped: the part is smaller than the file.
      {"one part from a larger file",
       "<r><a>" + std::string(500, 'x') + "</a" + std::string(1'000, ' ') + "></r>",
       "completed [doc_1.xml] stale [] | doc.xml doc_1.xml"},
      {"one part from a file at the limit",
       "<r><a>" + std::string(500, 'x') + "</a" + std::string(486, ' ') + "></r>",
       "noop [] stale [] | doc.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    shell::StandinApp app;
    const auto input = folder.write("doc.xml", c.bytes);
    EXPECT_EQ(run_in(folder, input, app, false, kLimits), c.want);
    for (const std::string& name : folder.names()) {
      if (name != "doc.xml") {
        EXPECT_LE(std::filesystem::file_size(folder.path() / name), 1'000u);
      }
    }
  }
}

TEST(RunSplitJob, InputChecks) {
  TestFolder folder;
  shell::StandinApp app;
  std::filesystem::create_directory(folder.path() / "dir.xml");
  folder.write("real.xml", test::small_document());
  std::filesystem::create_symlink(folder.path() / "real.xml", folder.path() / "link.xml");
  std::filesystem::create_symlink(folder.path() / "dir.xml", folder.path() / "dirlink.xml");
  struct Case {
    std::string name, input, want;
    bool cancelled = false;  // the cancel flag is set when the job starts
  };
  const Case cases[] = {
      {"missing", "missing.xml", "error 无法读取文件信息：No such file or directory"},
      {"missing, cancelled", "missing.xml", "error 无法读取文件信息：No such file or directory",
       true},
      {"folder, cancelled", "dir.xml", "error 指定的路径不是普通文件", true},
      {"folder", "dir.xml", "error 指定的路径不是普通文件"},
      {"link to a folder", "dirlink.xml", "error 指定的路径不是普通文件"},
      {"link to a file is followed", "link.xml", "noop [] stale []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = run_in(folder, folder.path() / c.input, app, c.cancelled);
    EXPECT_EQ(got.substr(0, got.find(" | ")), c.want);
  }
  EXPECT_EQ(run_in(folder, "", app).substr(0, 60).find("error 无法读取文件信息："), 0u);
}

// The check on the opened file catches what is put at the name after the metadata check; a
// FIFO without a writer must not hold the open.
TEST(OpenInputFile, DecidesOnTheOpenedFileWithoutWaiting) {
  TestFolder folder;
  folder.write("real.xml", "<r/>");
  ASSERT_EQ(::mkfifo((folder.path() / "fifo.xml").c_str(), 0666), 0);
  std::filesystem::create_directory(folder.path() / "dir.xml");
  struct Case {
    std::string name, want;
  };
  const Case cases[] = {
      {"real.xml", "opened"},
      {"fifo.xml", "指定的路径不是普通文件"},
      {"dir.xml", "指定的路径不是普通文件"},
      {"missing.xml", "无法打开文件：No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = open_input_file(folder.path() / c.name);
    EXPECT_EQ(file ? "opened" : file.error(), c.want);
  }
}

// Plants a link at `link` pointing to `target`: as another user in a folder that everyone may
// write into (sticky, like the system's temporary folder) when the test runs as root, else as
// this user.
void plant_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  if (::geteuid() != 0) {
    std::filesystem::create_symlink(target, link);
    return;
  }
  constexpr uid_t kNobody = 65534;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const bool planted = ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                         ::setresuid(kNobody, kNobody, kNobody) == 0 &&
                         ::symlink(target.c_str(), link.c_str()) == 0;
    ::_exit(planted ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "could not plant " << link;
  ASSERT_TRUE(std::filesystem::is_symlink(link));
}

TEST(RunSplitJob, NeverWritesThroughALinkAtAPartName) {
  const std::string input_bytes = test::small_document(" encoding=\"GBK\"");
  struct Case {
    std::string name, link, target;  // target: a name in the folder
  };
  const Case cases[] = {
      {"temporary links to another file", "l_1.xml.part", "victim.txt"},
      {"temporary links to the input", "l_1.xml.part", "l.xml"},
      {"final name links to another file", "l_1.xml", "victim.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    std::filesystem::permissions(folder.path(),
                                 std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    const auto input = folder.write("l.xml", input_bytes);
    folder.write("victim.txt", "victim");
    plant_link(folder.path() / c.target, folder.path() / c.link);
    shell::StandinApp app;
    EXPECT_EQ(run_in(folder, input, app),
              "completed [l_1.xml] stale [] | l.xml l_1.xml victim.txt");
    EXPECT_FALSE(std::filesystem::is_symlink(folder.path() / "l_1.xml"));
    EXPECT_TRUE(read_file(folder.path() / "l_1.xml").starts_with("<?xml"));
    EXPECT_EQ(read_file(folder.path() / "victim.txt"), "victim");
    EXPECT_EQ(read_file(input), input_bytes);
  }
}

// The commit renames over whatever stands at a final name as a plain rename does: an older
// output is replaced (and never written: another name of it keeps its content), a FIFO too,
// without waiting for a writer; a folder fails the commit. Older outputs above the part count
// stay as they are.
TEST(RunSplitJob, CommitReplacesWhatStandsAtTheFinalName) {
  const std::string input_bytes = test::small_document(" encoding=\"GBK\"");
  std::string part;
  {
    TestFolder reference;
    shell::StandinApp app;
    ASSERT_EQ(run_in(reference, reference.write("l.xml", input_bytes), app),
              "completed [l_1.xml] stale [] | l.xml l_1.xml");
    part = read_file(reference.path() / "l_1.xml");
  }
  struct Case {
    std::string name;
    std::function<void(const TestFolder&)> plant;
    std::string want;
  };
  const Case cases[] = {
      {"older outputs",
       [](const TestFolder& f) {
         f.write("l_1.xml", "older");
         f.write("l_2.xml", "older");
       },
       "completed [l_1.xml] stale [l_2.xml] | l.xml l_1.xml l_2.xml"},
      {"an older output with a second name",
       [](const TestFolder& f) {
         std::filesystem::create_hard_link(f.write("l_1.xml", "older"), f.path() / "other.txt");
       },
       "completed [l_1.xml] stale [] | l.xml l_1.xml other.txt"},
      {"a FIFO",
       [](const TestFolder& f) { ASSERT_EQ(::mkfifo((f.path() / "l_1.xml").c_str(), 0666), 0); },
       "completed [l_1.xml] stale [] | l.xml l_1.xml"},
      {"an empty folder",
       [](const TestFolder& f) { std::filesystem::create_directory(f.path() / "l_1.xml"); },
       "error 提交输出文件 l_1.xml 失败：Is a directory | l.xml l_1.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    const auto input = folder.write("l.xml", input_bytes);
    c.plant(folder);
    shell::StandinApp app;
    const std::string got = run_in(folder, input, app);
    EXPECT_EQ(got, c.want);
    if (got.starts_with("completed")) {
      EXPECT_TRUE(std::filesystem::is_regular_file(
          std::filesystem::symlink_status(folder.path() / "l_1.xml")));
      EXPECT_EQ(read_file(folder.path() / "l_1.xml"), part);
    }
    for (const char* kept : {"l_2.xml", "other.txt"}) {
      if (std::filesystem::exists(folder.path() / kept)) {
        EXPECT_EQ(read_file(folder.path() / kept), "older") << kept;
      }
    }
  }
}

// A split of `input` in a child process, held just after it created its first part until it
// is let go on or killed.
class SplitInChild {
 public:
  explicit SplitInChild(const std::filesystem::path& input) {
    // fork copies only the calling thread; nothing else may be running.
    const auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(threads, 1) << "the test process must be single-threaded to fork";
    int ready[2], go[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(go), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      shell::StandinApp app([&](const shell::EmittedEvent& e) {
        if (e.payload_json.find("正在生成第1个文件") == std::string::npos) return;
        char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(3);
      });
      ProgressReport report{app.main_webview(), std::make_shared<std::atomic<std::uint32_t>>(0)};
      auto result = run_split_job(input, std::make_shared<std::atomic<bool>>(false), report);
      ::_exit(result ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the child split did not reach its first part";
    ::close(ready[0]);
  }
  SplitInChild(const SplitInChild&) = delete;
  SplitInChild& operator=(const SplitInChild&) = delete;
  ~SplitInChild() {
    if (pid_ > 0) kill();
  }

  // Lets the split go on to its end; its exit status (0 for success).
  int finish() {
    const char byte = 'g';
    EXPECT_EQ(::write(go_, &byte, 1), 1);
    return wait();
  }
  // Ends the process at once, as closing the window does.
  void kill() {
    ::kill(pid_, SIGKILL);
    wait();
  }

 private:
  int wait() {
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
    ::close(go_);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid_ = -1;
  int go_ = -1;
};

TEST(RunSplitJob, ASplitHoldingTheTemporariesOfTheStemIsLeftUntouched) {
  const std::string first_bytes = test::small_document(" encoding=\"GBK\"", 3);
  TestFolder folder, reference;
  const auto first_input = folder.write("l.xml", first_bytes);
  const auto second_input = folder.write("l.txt", test::small_document(" encoding=\"GBK\"", 5));
  {
    SplitInChild first(first_input);
    shell::StandinApp app;
    EXPECT_EQ(run_in(folder, second_input, app),
              "error 创建输出文件 l_1.xml 失败：另一个分割任务正在同一文件夹中写入这些文件 | "
              "l.txt l.xml l_1.xml.part");
    EXPECT_EQ(first.finish(), 0);
  }
  shell::StandinApp app;
  EXPECT_EQ(run_in(reference, reference.write("l.xml", first_bytes), app),
            "completed [l_1.xml] stale [] | l.xml l_1.xml");
  EXPECT_EQ(read_file(folder.path() / "l_1.xml"), read_file(reference.path() / "l_1.xml"));
}

TEST(RunSplitJob, TemporariesOfAKilledSplitDoNotBlockTheNext) {
  TestFolder folder;
  const auto input = folder.write("l.xml", test::small_document(" encoding=\"GBK\""));
  SplitInChild(input).kill();
  ASSERT_EQ(folder.names(), (std::vector<std::string>{"l.xml", "l_1.xml.part"}));
  shell::StandinApp app;
  EXPECT_EQ(run_in(folder, input, app), "completed [l_1.xml] stale [] | l.xml l_1.xml");
}

// run_in in a child process whose soft limit on open descriptors is lowered to 16 first and,
// with raise, raised to the hard limit again as the program does at start.
std::string run_in_child_with_16_descriptors(const TestFolder& folder,
                                             const std::filesystem::path& input, bool raise,
                                             PartLimits limits) {
  const auto threads = std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                     std::filesystem::directory_iterator());
  EXPECT_EQ(threads, 1) << "the test process must be single-threaded to fork";
  int line[2];
  EXPECT_EQ(::pipe(line), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(line[0]);
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    limit.rlim_cur = 16;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    if (raise) base::raise_open_file_limit();
    std::string text;
    {
      shell::StandinApp app;
      text = run_in(folder, input, app, false, limits);
    }
    const bool written =
        ::write(line[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(line[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = ::read(line[0], chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(line[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return text;
}

// Every part holds its descriptor until the split ends, so a split into more parts than the
// soft limit on descriptors allows needs that limit raised; without the raise it fails.
TEST(RunSplitJob, ManyPartsUnderALowDescriptorLimit) {
  constexpr PartLimits kSmallParts{.max_bytes = 1'000, .margin = 1'000 / 16};
  const std::string bytes = test::small_document("", 900);
  TestFolder raised, unraised, reference;
  // The reference runs first, in this process: the test build's check of a dynamic type
  // opens a pipe the first time it meets the type, which a child out of descriptors cannot,
  // and the children inherit the types checked here.
  std::string reference_line;
  {
    shell::StandinApp app;
    reference_line = run_in(reference, reference.write("doc.xml", bytes), app, false, kSmallParts);
  }
  const std::string raised_line =
      run_in_child_with_16_descriptors(raised, raised.write("doc.xml", bytes), true, kSmallParts);
  const std::string unraised_line = run_in_child_with_16_descriptors(
      unraised, unraised.write("doc.xml", bytes), false, kSmallParts);

  // The same parts as with the usual limit: at least 20, each a whole document.
  EXPECT_EQ(raised_line, reference_line);
  const std::vector<std::string> names = raised.names();
  ASSERT_GE(names.size(), 21u);
  for (std::size_t n = 1; n < names.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string part = read_file(raised.path() / fmt::format("doc_{}.xml", n));
    EXPECT_TRUE(part.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // The last part keeps the line end that follows the root in the input.
    EXPECT_TRUE(part.ends_with(n + 1 < names.size() ? "</数据>" : "</数据>\n"));
    EXPECT_EQ(part, read_file(reference.path() / fmt::format("doc_{}.xml", n)));
  }
  // The control: without the raise the parts run out of descriptors, and none is left.
  EXPECT_TRUE(unraised_line.starts_with("error 创建输出文件 doc_")) << unraised_line;
  EXPECT_NE(unraised_line.find("Too many open files"), std::string::npos) << unraised_line;
  EXPECT_TRUE(unraised_line.ends_with(" | doc.xml")) << unraised_line;
}

TEST(RunSplitJob, BareFileNameWritesIntoTheCurrentFolder) {
  TestFolder folder;
  shell::StandinApp app;
  folder.write("doc.xml", test::small_document(" encoding=\"GBK\""));
  folder.write("doc_2.xml", "older");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  ProgressReport report{app.main_webview(), std::make_shared<std::atomic<std::uint32_t>>(0)};
  auto result = run_split_job("doc.xml", std::make_shared<std::atomic<bool>>(false), report);
  std::filesystem::current_path(previous);
  ASSERT_TRUE(result) << result.error();
  // The listing of the empty folder name finds nothing, so doc_2.xml is not reported.
  EXPECT_EQ(*result, (SplitOutcome{.outputs = {"doc_1.xml"}, .stale = {}, .noop = false}));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"doc.xml", "doc_1.xml", "doc_2.xml"}));
}

// One generated input of three parts at the fixed limit, shared by the tests below through
// a link in each test's own folder (the parts are written beside the link).
class ThreePartJob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    source_ = new TestFolder;
    test::write_large_document(source_->path() / "input.xml", 2 * kPartLimitBytes - 10'000'000);
  }
  static void TearDownTestSuite() {
    delete source_;
    source_ = nullptr;
  }
  std::filesystem::path link_input(const TestFolder& folder) {
    auto link = folder.path() / "big.xml";
    std::filesystem::create_symlink(source_->path() / "input.xml", link);
    return link;
  }
  static TestFolder* source_;
};
TestFolder* ThreePartJob::source_ = nullptr;

TEST_F(ThreePartJob, CommitsOverOlderOutputsAndReportsTheStaleOnes) {
  TestFolder folder;
  shell::StandinApp app;
  const auto input = link_input(folder);
  for (int i = 1; i <= 5; ++i) folder.write(fmt::format("big_{}.xml", i), "older");
  EXPECT_EQ(run_in(folder, input, app),
            "completed [big_1.xml big_2.xml big_3.xml] stale [big_4.xml big_5.xml] | "
            "big.xml big_1.xml big_2.xml big_3.xml big_4.xml big_5.xml");
  EXPECT_EQ(read_file(folder.path() / "big_4.xml"), "older");
  EXPECT_EQ(read_file(folder.path() / "big_5.xml"), "older");
  const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><数据>";
  const std::string replay = header + "<总账基础信息><单位>测试</单位></总账基础信息>";
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const auto part = folder.path() / fmt::format("big_{}.xml", i);
    const std::string head = read_file(part).substr(0, replay.size());
    EXPECT_EQ(head.substr(0, header.size()), header);
    if (i > 1) {
      EXPECT_EQ(head, replay);
    }
    if (i < 3) {
      EXPECT_GE(std::filesystem::file_size(part), kPartLimitBytes - kPartMarginBytes);
    }
  }

  // Progress: each part's text once, in order; whole percentages rising to 100, never 0.
  std::vector<std::string> texts, parts;
  int last = 0;
  for (const auto& e : app.events()) {
    ASSERT_EQ(e.event, "percentage");
    std::string text = nlohmann::json::parse(e.payload_json).get<std::string>();
    if (text.ends_with("%")) {
      int percent = std::stoi(text);
      EXPECT_GT(percent, last) << text;
      last = percent;
    } else {
      parts.push_back(text);
    }
  }
  EXPECT_EQ(last, 100);
  EXPECT_EQ(parts, (std::vector<std::string>{"请稍后……正在生成第1个文件：big_1.xml",
                                             "请稍后……正在生成第2个文件：big_2.xml",
                                             "请稍后……正在生成第3个文件：big_3.xml"}));
}

TEST_F(ThreePartJob, RenameFailureKeepsEarlierPartsAndRemovesTheRest) {
  TestFolder folder;
  shell::StandinApp app;
  const auto input = link_input(folder);
  folder.write("big_1.xml", "older");
  std::filesystem::create_directory(folder.path() / "big_2.xml");
  folder.write("big_2.xml/keep", "");
  EXPECT_EQ(run_in(folder, input, app),
            fmt::format("error 提交输出文件 big_2.xml 失败：Is a directory；此前已提交 1 个：{}/"
                        "big_1.xml | big.xml big_1.xml big_2.xml",
                        folder.path().string()));
  EXPECT_NE(read_file(folder.path() / "big_1.xml"), "older");
}

}  // namespace
}  // namespace app
