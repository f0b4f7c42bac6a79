// The single-instance facility on the GLib main loop: the claim at set-up, then the running
// instance's watch of its socket, which reads each forwarded start and calls the callback.
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "shell/facilities.h"
#include "shell/gtk_app.h"
#include "shell/single_instance.h"
#include "shell/test_hooks.h"

namespace shell {
namespace {

// This process's own argument list, as the kernel keeps it.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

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

}  // namespace

Plugin single_instance_plugin(SecondInstanceCallback on_second_instance) {
  return {"single-instance", {}, [on_second_instance](GtkApp* app) -> base::Status {
            const std::string name = instance_socket_name(app->context().identifier, ::getuid());
            if (automation_requested()) {
              // A driven instance always runs; it serves later starts only when it is first.
              auto held = hold_instance_if_free(name);
              if (!held) return std::unexpected(held.error());
              if (held->has_value()) {
                app->state().manage(
                    std::make_unique<InstanceWatch>(*app, std::move(**held), on_second_instance));
              }
              return {};
            }
            const ForwardedStart start{own_arguments(), current_folder()};
            auto claim = claim_instance(name, start);
            if (!claim) return std::unexpected(claim.error());
            if (!claim->has_value()) {
              // Handed over: this start ends here, before any window exists.
              std::fflush(nullptr);
              ::_exit(0);
            }
            // Kept as managed state, so the watch lives exactly as long as the application.
            app->state().manage(
                std::make_unique<InstanceWatch>(*app, std::move(**claim), on_second_instance));
            return {};
          }};
}

}  // namespace shell
