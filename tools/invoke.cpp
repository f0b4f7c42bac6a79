// The command driver: sends one page call through the program's real command handler on the
// stand-in shell and prints what the page would see. A developer tool for benchmarks and
// acceptance checks; it shows no window.
//
//   invoke COMMAND [JSON-ARGS]
//
// Each "percentage" text goes to standard error as it is emitted, one line each. On resolve
// the answer's JSON text goes to standard output (exit 0); on reject the rejection text, a
// string printed as such, goes to standard output (exit 1). During splitter_file, Ctrl-C
// (SIGINT) sends cancel_split as the page's cancel does, so the split ends with its
// rejection; for any other command Ctrl-C ends the driver as usual.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "base/background_release.h"
#include "base/open_file_limit.h"
#include "main/invoke_handler.h"
#include "main/job_control.h"
#include "shell/standin_shell.h"

namespace {

// The text a JSON string holds, or the JSON text itself for any other value.
std::string display_text(const std::string& json_text) {
  auto value = nlohmann::ordered_json::parse(json_text, nullptr, false);
  if (value.is_string()) return value.get<std::string>();
  return json_text;
}

// Writes every byte of text (a U+0000 included) and a line end.
void print_line(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
}

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  return set;
}

// Turns SIGINT into the page's cancel_split for a running split. The signal stays blocked in
// every thread and is taken by a thread of its own with sigwait, so no work is done in a
// signal handler. splitter_file runs on a task thread and clears the cancel flag as it
// starts, which discards a cancel sent before; so each signal sends cancel_split at once,
// and a signal that came before any progress text sends it once more at the first text,
// which only a started split emits.
class CancelOnInterrupt {
 public:
  // Blocks SIGINT in the calling thread and in every thread it creates later; called before
  // any other thread exists.
  static void block() {
    const sigset_t set = interrupt_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }

  CancelOnInterrupt() = default;
  CancelOnInterrupt(const CancelOnInterrupt&) = delete;
  CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;
  ~CancelOnInterrupt() { stop(); }

  // Starts taking SIGINT for app's split; stop() must run before app ends.
  void start(shell::StandinApp& app) {
    app_ = &app;
    taker_ = std::thread([this] { take_signals(); });
  }
  // Ends the taking thread (nothing when it was not started).
  void stop() {
    if (!taker_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    pthread_kill(taker_.native_handle(), SIGINT);
    taker_.join();
  }
  // Called for every progress text the split emits.
  void saw_progress() {
    std::unique_lock lock(mutex_);
    const bool resend = interrupted_ && !progressed_;
    progressed_ = true;
    lock.unlock();
    if (resend) send_cancel();
  }

 private:
  void take_signals() {
    const sigset_t set = interrupt_set();
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      std::unique_lock lock(mutex_);
      if (stopping_) return;
      interrupted_ = true;
      lock.unlock();
      send_cancel();
    }
  }
  void send_cancel() {
    (void)app_
        ->start(app::invoke_handler, "cancel_split", nlohmann::ordered_json::object(),
                app_->main_webview())
        .get();
  }

  shell::StandinApp* app_ = nullptr;
  std::mutex mutex_;
  bool interrupted_ = false;
  bool progressed_ = false;
  bool stopping_ = false;
  std::thread taker_;
};

// The data of a removed or replaced file is freed when the last descriptor of it is closed,
// which takes some milliseconds for each large file, and a process pays that for the
// descriptors it still holds as it ends. The split job hands such descriptors to
// base::release_in_background (the parts and the reader after a cancel, the older outputs
// that a commit replaced), which in the driver keeps them (keep_releases_until_exit), so
// that no release thread is still closing one as the driver exits: the exit would wait for
// that close. A child process takes over copies of them and pays the freeing once the driver
// has gone, so that the driver ends at once. The child keeps nothing its readers wait for: it
// closes the standard streams, waits for the driver to end (the pipe's other end closes then)
// and ends itself.
void leave_freeing_to_a_child() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    // The driver has other threads: only async-signal-safe calls from here on.
    close(0);
    close(1);
    close(2);
    close(ends[1]);
    char byte = 0;
    while (read(ends[0], &byte, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(ends[0]);
}

}  // namespace

int main(int argc, char** argv) {
  // Each part of a running split holds a descriptor until the split ends.
  base::raise_open_file_limit();
  if (argc < 2 || argc > 3) {
    std::fputs("usage: invoke COMMAND [JSON-ARGS]\n", stderr);
    return 2;
  }
  const bool split = std::string_view(argv[1]) == "splitter_file";
  if (split) {
    // Before the stand-in shell starts its threads, so that they inherit the blocked signal.
    CancelOnInterrupt::block();
    base::keep_releases_until_exit();
  }
  // The page sends an empty object when a command takes no arguments.
  auto args = nlohmann::ordered_json::parse(argc == 3 ? argv[2] : "{}", nullptr, false);
  if (args.is_discarded()) {
    std::fputs("invoke: JSON-ARGS is not valid JSON\n", stderr);
    return 2;
  }

  CancelOnInterrupt interrupt;
  shell::StandinApp app([&interrupt](const shell::EmittedEvent& event) {
    if (event.event != "percentage") return;
    print_line(stderr, display_text(event.payload_json));
    std::fflush(stderr);
    interrupt.saw_progress();
  });
  if (!app.state().manage(app::JobControl{})) return 2;

  if (split) interrupt.start(app);
  shell::Answer answer = app.call(app::invoke_handler, argv[1], std::move(args));
  interrupt.stop();
  print_line(stdout, answer.resolved ? answer.json : display_text(answer.json));
  std::fflush(stdout);
  const int status = answer.resolved ? 0 : 1;
  if (base::holds_kept_releases()) {
    leave_freeing_to_a_child();
    // What was kept may still be at work (the read-ahead thread of a cancelled split's reader
    // reads on until its slots are full) and must not meet the static destructors of a
    // return from main, such as the decoders' tables: the process ends here, its streams
    // flushed.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
