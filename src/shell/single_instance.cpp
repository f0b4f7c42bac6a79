#include "shell/single_instance.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "shell/json_text.h"

namespace shell {
namespace {

// A holder that is between bind and listen, or closing, refuses connections for a moment;
// a few quick retries settle who is first.
constexpr int kClaimAttempts = 50;
constexpr auto kClaimRetryDelay = std::chrono::milliseconds(10);

std::string system_error(std::string_view what, int error) {
  return fmt::format("single instance: {}: {}", what, std::strerror(error));
}

struct AbstractAddress {
  sockaddr_un addr{};
  socklen_t length = 0;
};

AbstractAddress abstract_address(std::string_view name) {
  AbstractAddress a;
  a.addr.sun_family = AF_UNIX;
  // The leading NUL puts the name in the abstract namespace: no file, gone with the socket.
  const std::size_t n = std::min(name.size(), sizeof(a.addr.sun_path) - 1);
  std::memcpy(a.addr.sun_path + 1, name.data(), n);
  a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return a;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return std::nullopt;
  return cred.uid;
}

base::Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error("cannot forward the start", errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::string instance_socket_name(std::string_view identifier, uid_t uid) {
  return fmt::format("{}.instance.{}", identifier, uid);
}

std::string encode_forwarded_start(const ForwardedStart& start) {
  nlohmann::ordered_json value;
  value["args"] = start.args;
  value["cwd"] = start.cwd;
  // Escaping keeps any line feed inside the strings, so the text stays one line.
  return to_json_text(value) + "\n";
}

base::Result<ForwardedStart> decode_forwarded_start(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  const auto value = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected("forwarded start: not JSON");
  if (!value.is_object()) return std::unexpected("forwarded start: not a JSON object");
  const auto args = value.find("args");
  const auto cwd = value.find("cwd");
  if (args == value.end() || !args->is_array()) {
    return std::unexpected("forwarded start: \"args\" is not an array");
  }
  if (cwd == value.end() || !cwd->is_string()) {
    return std::unexpected("forwarded start: \"cwd\" is not a string");
  }
  ForwardedStart start;
  for (const auto& arg : *args) {
    if (!arg.is_string()) return std::unexpected("forwarded start: an argument is not a string");
    start.args.push_back(arg.get<std::string>());
  }
  start.cwd = cwd->get<std::string>();
  return start;
}

InstanceListener::InstanceListener(InstanceListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

InstanceListener& InstanceListener::operator=(InstanceListener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceListener::~InstanceListener() {
  if (fd_ >= 0) ::close(fd_);
}

base::Result<Claim> claim_instance(std::string_view name, const ForwardedStart& start) {
  const AbstractAddress address = abstract_address(name);
  const auto* addr = reinterpret_cast<const sockaddr*>(&address.addr);
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.get() < 0) return std::unexpected(system_error("cannot create a socket", errno));
    if (::bind(listener.get(), addr, address.length) == 0) {
      if (::listen(listener.get(), 16) != 0) {
        return std::unexpected(system_error("cannot listen", errno));
      }
      return Claim(InstanceListener(listener.release()));
    }
    if (errno != EADDRINUSE) return std::unexpected(system_error("cannot bind", errno));

    Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (client.get() < 0) return std::unexpected(system_error("cannot create a socket", errno));
    if (::connect(client.get(), addr, address.length) == 0) {
      // Abstract names carry no file permissions: only hand over to our own user's process.
      const auto uid = peer_uid(client.get());
      if (!uid || *uid != ::getuid()) {
        return std::unexpected(
            fmt::format("single instance: the name {} is held by another user's process", name));
      }
      if (auto sent = write_all(client.get(), encode_forwarded_start(start)); !sent) {
        return std::unexpected(sent.error());
      }
      return Claim();
    }
    if (errno != ECONNREFUSED && errno != EAGAIN && errno != EINTR) {
      return std::unexpected(system_error("cannot reach the running instance", errno));
    }
    std::this_thread::sleep_for(kClaimRetryDelay);
  }
  return std::unexpected("single instance: the running instance neither accepts a start nor ends");
}

base::Result<Claim> hold_instance_if_free(std::string_view name) {
  const AbstractAddress address = abstract_address(name);
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0) return std::unexpected(system_error("cannot create a socket", errno));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address.addr), address.length) !=
      0) {
    if (errno == EADDRINUSE) return Claim();
    return std::unexpected(system_error("cannot bind", errno));
  }
  if (::listen(listener.get(), 16) != 0)
    return std::unexpected(system_error("cannot listen", errno));
  return Claim(InstanceListener(listener.release()));
}

std::optional<int> accept_same_user(int listener_fd) {
  for (;;) {
    const int fd = ::accept4(listener_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return std::nullopt;
    }
    const auto uid = peer_uid(fd);
    if (uid && *uid == ::getuid()) return fd;
    ::close(fd);
  }
}

LineReader::State LineReader::feed(std::string_view bytes) {
  if (state_ != State::kMore) return state_;
  const std::size_t end = bytes.find('\n');
  const std::string_view part = bytes.substr(0, end);
  if (line_.size() + part.size() > kMaxForwardedLine) {
    line_.clear();
    return state_ = State::kTooLong;
  }
  line_.append(part);
  if (end != std::string_view::npos) state_ = State::kDone;
  return state_;
}

LineReader::State LineReader::finish() {
  if (state_ == State::kMore) state_ = State::kDone;
  return state_;
}

}  // namespace shell
