// The single-instance facility on the GLib main loop: the claim at set-up, then the running
// instance's watch of its socket, which reads each forwarded start and calls the callback.
#include <fmt/format.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/facilities.h"
#include "shell/gtk_app.h"
#include "shell/single_instance.h"
#include "shell/test_hooks.h"

namespace shell {
namespace {

std::string current_folder() {
  char* path = ::getcwd(nullptr, 0);  // glibc allocates the buffer
  std::string folder = path ? path : "";
  std::free(path);
  return folder;
}

class InstanceWatch {
 public:
  InstanceWatch(GtkApp& app, InstanceListener listener, SecondInstanceCallback callback)
      : app_(app), listener_(std::move(listener)), callback_(callback) {
    source_ = g_unix_fd_add(listener_.fd(), G_IO_IN, on_incoming, this);
  }
  InstanceWatch(const InstanceWatch&) = delete;
  InstanceWatch& operator=(const InstanceWatch&) = delete;
  ~InstanceWatch() { g_source_remove(source_); }

 private:
  // One forwarded start being read.
  struct Connection {
    InstanceWatch* watch;
    int fd;
    LineReader reader;
  };

  static gboolean on_incoming(gint fd, GIOCondition, gpointer data) {
    auto* watch = static_cast<InstanceWatch*>(data);
    while (const auto client = accept_same_user(fd)) {
      g_unix_fd_add(*client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable,
                    new Connection{watch, *client, {}});
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    char buffer[16 * 1024];
    LineReader::State state = LineReader::State::kMore;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        state = connection->reader.feed({buffer, static_cast<std::size_t>(n)});
        if (state != LineReader::State::kMore) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;  // wait for more
      state = connection->reader.finish();  // end of stream or a broken connection
      break;
    }
    std::unique_ptr<Connection> done(connection);
    ::close(fd);
    if (state == LineReader::State::kDone) {
      if (auto start = decode_forwarded_start(done->reader.line())) {
        done->watch->callback_(done->watch->app_, std::move(start->args), std::move(start->cwd));
      }
    }
    return G_SOURCE_REMOVE;
  }

  GtkApp& app_;
  InstanceListener listener_;
  SecondInstanceCallback callback_;
  guint source_ = 0;
};

// Without a safe place to meet later starts, this start runs on its own: its window opens,
// and later starts open windows of their own too.
base::Result<SetupOutcome> run_alone(std::string_view why) {
  fmt::print(stderr, "{}; this window runs without single-instance handling\n", why);
  return SetupOutcome::kReady;
}

}  // namespace

Plugin single_instance_plugin(SecondInstanceCallback on_second_instance) {
  return {"single-instance", {}, [on_second_instance](GtkApp* app) -> base::Result<SetupOutcome> {
            const std::string name =
                instance_name_override().value_or(std::string(app->context().identifier));
            const auto folder = instance_folder(name, std::getenv("XDG_RUNTIME_DIR"));
            if (!folder) return run_alone(folder.error());
            if (automation_requested()) {
              // A driven instance always runs; it serves later starts only when it is first.
              auto held = hold_instance_if_free(*folder);
              if (!held) return run_alone(held.error());
              if (held->has_value()) {
                app->state().manage(
                    std::make_unique<InstanceWatch>(*app, std::move(**held), on_second_instance));
              }
              return SetupOutcome::kReady;
            }
            const ForwardedStart start{own_arguments(), current_folder()};
            auto claim = claim_instance(*folder, start);
            if (!claim) return run_alone(claim.error());
            // Handed over: this start ends before any window exists.
            if (!claim->has_value()) return SetupOutcome::kHandedOver;
            // Kept as managed state, so the watch lives exactly as long as the application.
            app->state().manage(
                std::make_unique<InstanceWatch>(*app, std::move(**claim), on_second_instance));
            return SetupOutcome::kReady;
          }};
}

}  // namespace shell
