// The command driver (tools/invoke) as a process of its own: Ctrl-C during a split becomes
// the page's cancel, and a rejection text is printed whole.
#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "main/split_job.h"
#include "main/test_folder.h"
#include "shell/standin_shell.h"

extern char** environ;

namespace app {
namespace {

using namespace std::literals;
using test::TestFolder;

// One run of `invoke splitter_file {"filePath":INPUT}`, with SIGINT at its default and
// unblocked whatever this process has, and both outputs read through pipes.
class DriverRun {
 public:
  explicit DriverRun(const std::filesystem::path& input) {
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, interrupt;
    sigemptyset(&none);
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &interrupt);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string program = QUARROW_INVOKE_FILE, command = "splitter_file";
    std::string args = nlohmann::json{{"filePath", input.string()}}.dump();
    char* argv[] = {program.data(), command.data(), args.data(), nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, &attr, argv, environ), 0);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  DriverRun(const DriverRun&) = delete;
  DriverRun& operator=(const DriverRun&) = delete;
  ~DriverRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // Reads standard error until its first line has come; false when it ended before.
  bool wait_for_first_line() {
    while (err_text_.find('\n') == std::string::npos) {
      if (!read_some(err_, err_text_)) return false;
    }
    return true;
  }
  void interrupt() { ::kill(pid_, SIGINT); }
  // Reads both outputs to their end and waits for the process: "exit N" or "signal N", then
  // " | " and the standard output.
  std::string finish() {
    pollfd fds[] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* texts[] = {&out_text_, &err_text_};
    for (int open = 2; open > 0;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        ADD_FAILURE() << "poll failed";
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        if (!read_some(fds[i].fd, *texts[i])) {
          fds[i].fd = -1;
          --open;
        }
      }
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    const std::string ended = WIFEXITED(status) ? fmt::format("exit {}", WEXITSTATUS(status))
                                                : fmt::format("signal {}", WTERMSIG(status));
    return ended + " | " + out_text_;
  }

 private:
  // Appends what one read gives; false at the end of the output.
  static bool read_some(int fd, std::string& text) {
    char chunk[4096];
    ssize_t n;
    do {
      n = ::read(fd, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    text.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string out_text_, err_text_;
};

// Ctrl-C mid-split cancels it: the cancel's rejection, and neither temporaries nor parts left.
// A signal in the first milliseconds may come before the driver has blocked it, and then
// ends the process as it ends any program; either way nothing is left.
TEST(InvokeDriver, ControlCCancelsTheSplit) {
  TestFolder source;
  test::write_large_document(source.path() / "input.xml", kPartLimitBytes + 20'000'000);
  const std::string cancelled = "exit 1 | 已取消分割\n";
  const std::string interrupted = fmt::format("signal {} | ", SIGINT);
  struct Case {
    std::string name;
    bool after_first_text;
    std::chrono::milliseconds delay;  // after the start, when not at the first text
    std::vector<std::string> wants;
  };
  const Case cases[] = {
      {"at the first progress text", true, 0ms, {cancelled}},
      {"just after the start", false, 0ms, {cancelled, interrupted}},
      {"3 ms after the start", false, 3ms, {cancelled, interrupted}},
      {"10 ms after the start", false, 10ms, {cancelled, interrupted}},
      {"30 ms after the start", false, 30ms, {cancelled, interrupted}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    const auto input = folder.path() / "big.xml";
    std::filesystem::create_symlink(source.path() / "input.xml", input);
    DriverRun run(input);
    if (c.after_first_text) {
      EXPECT_TRUE(run.wait_for_first_line());
    } else {
      std::this_thread::sleep_for(c.delay);
    }
    run.interrupt();
    EXPECT_THAT(run.finish(), testing::AnyOfArray(c.wants));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"big.xml"});
  }
}

// A split over an older output: the driver keeps the replaced file for its child and ends
// with the whole answer and its status, as after a fresh split.
TEST(InvokeDriver, AnswersASplitOverOlderOutputs) {
  TestFolder folder;
  const auto input = folder.write("gbk.xml", test::small_document(" encoding=\"GBK\""));
  const std::string answer =
      fmt::format(R"(exit 0 | {{"status":"completed","outputs":["{}/gbk_1.xml"],"stale":[]}})",
                  folder.path().string()) +
      "\n";
  for (const char* run : {"fresh", "over the older output"}) {
    SCOPED_TRACE(run);
    EXPECT_EQ(DriverRun(input).finish(), answer);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"gbk.xml", "gbk_1.xml"}));
    EXPECT_TRUE(test::read_file(folder.path() / "gbk_1.xml").starts_with("<?xml"));
  }
}

// A rejection text holding U+0000 (here an element name with a NUL byte in the reader's
// message) reaches standard output whole, as the job gave it.
TEST(InvokeDriver, PrintsARejectionTextWhole) {
  TestFolder folder;
  const auto input = folder.write("nul.xml", "<r><a\0b></x></r>"sv);
  shell::StandinApp app;
  ProgressReport report{app.main_webview(), std::make_shared<std::atomic<std::uint32_t>>(0)};
  auto job = run_split_job(input, std::make_shared<std::atomic<bool>>(false), report);
  ASSERT_FALSE(job);
  ASSERT_NE(job.error().find('\0'), std::string::npos) << job.error();
  DriverRun run(input);
  EXPECT_EQ(run.finish(), "exit 1 | " + job.error() + "\n");
}

}  // namespace
}  // namespace app
