#include "shell/single_instance.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// A holder that is between taking the lock and listening, or closing, refuses connections
// for a moment; a few quick retries settle who is first.
constexpr int kClaimAttempts = 50;
constexpr auto kClaimRetryDelay = std::chrono::milliseconds(10);
// Bounds a connection to a holder whose queue is full and the sending of the start to it.
constexpr timeval kForwardTimeout{1, 0};

std::string system_error(std::string_view what, int error) {
  return fmt::format("single instance: {}: {}", what, std::strerror(error));
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The user's runtime folder is used only as the standard asks it to be: an absolute path of
// a folder owned by the user that nobody else may enter.
bool is_private_runtime_folder(const char* dir, uid_t uid) {
  if (dir == nullptr || dir[0] != '/') return false;
  struct stat st {};
  return ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
         (st.st_mode & 077) == 0;
}

// The address of the folder's socket; the folder's path must leave room for it.
base::Result<sockaddr_un> socket_address(std::string_view folder) {
  const std::string path = fmt::format("{}/socket", folder);
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) {
    return std::unexpected(fmt::format("single instance: the socket path {} is too long", path));
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

const sockaddr* as_sockaddr(const sockaddr_un& addr) {
  return reinterpret_cast<const sockaddr*>(&addr);
}

// The folder's lock file, locked; nothing when another process holds the lock.
base::Result<std::optional<OwnedFd>> lock_folder(std::string_view folder) {
  const std::string path = fmt::format("{}/lock", folder);
  OwnedFd lock(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0) return std::unexpected(system_error("cannot open " + path, errno));
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::optional<OwnedFd>();
    return std::unexpected(system_error("cannot lock " + path, errno));
  }
  return std::optional<OwnedFd>(std::move(lock));
}

// Listens on the folder's socket for the holder of its lock.
base::Result<InstanceListener> listen_at(OwnedFd lock, const sockaddr_un& addr) {
  // Only the lock's holder replaces the socket: a socket left behind by a holder that died
  // goes, and no live holder's socket is ever removed.
  if (::unlink(addr.sun_path) != 0 && errno != ENOENT) {
    return std::unexpected(system_error("cannot remove the old socket", errno));
  }
  OwnedFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0) return std::unexpected(system_error("cannot create a socket", errno));
  if (::bind(listener.get(), as_sockaddr(addr), sizeof addr) != 0) {
    return std::unexpected(system_error("cannot bind", errno));
  }
  if (::listen(listener.get(), 16) != 0) {
    return std::unexpected(system_error("cannot listen", errno));
  }
  return InstanceListener(std::move(lock), std::move(listener));
}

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

base::Result<std::string> instance_folder(std::string_view name, const char* runtime_dir,
                                          std::string_view temp_root) {
  if (!is_plain_name(name)) {
    return std::unexpected(
        fmt::format("single instance: the instance name \"{}\" is not a plain file name", name));
  }
  const uid_t uid = ::getuid();
  const std::string folder = is_private_runtime_folder(runtime_dir, uid)
                                 ? fmt::format("{}/{}", runtime_dir, name)
                                 : fmt::format("{}/{}-{}", temp_root, name, uid);
  const bool created = ::mkdir(folder.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) {
    return std::unexpected(system_error("cannot create the folder " + folder, errno));
  }
  // Checked through a descriptor of the folder itself, so a link put in its place is refused
  // rather than followed.
  const OwnedFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    if (errno == ELOOP || errno == ENOTDIR) {
      return std::unexpected(
          fmt::format("single instance: {} is a link or a file, not a folder", folder));
    }
    return std::unexpected(system_error("cannot open the folder " + folder, errno));
  }
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) {
    return std::unexpected(system_error("cannot examine the folder " + folder, errno));
  }
  if (st.st_uid != uid) {
    return std::unexpected(
        fmt::format("single instance: the folder {} belongs to another user", folder));
  }
  if ((st.st_mode & 07777) != 0700) {
    // A folder just made may lack bits that the process's mask took away.
    if (!created) {
      return std::unexpected(
          fmt::format("single instance: the folder {} is open to others "
                      "(mode {:o})",
                      folder, st.st_mode & 07777));
    }
    if (::fchmod(dir.get(), 0700) != 0) {
      return std::unexpected(system_error("cannot make the folder private: " + folder, errno));
    }
  }
  return folder;
}

std::vector<std::string> own_arguments() {
  std::string all;
  if (const OwnedFd in(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC)); in.get() >= 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      all.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Each argument ends in a NUL.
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

base::Result<Claim> hold_instance_if_free(std::string_view folder) {
  const auto address = socket_address(folder);
  if (!address) return std::unexpected(address.error());
  auto lock = lock_folder(folder);
  if (!lock) return std::unexpected(lock.error());
  if (!lock->has_value()) return Claim();
  auto listener = listen_at(std::move(**lock), *address);
  if (!listener) return std::unexpected(listener.error());
  return Claim(std::move(*listener));
}

base::Result<Claim> claim_instance(std::string_view folder, const ForwardedStart& start) {
  const auto address = socket_address(folder);
  if (!address) return std::unexpected(address.error());
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    auto held = hold_instance_if_free(folder);
    if (!held || held->has_value()) return held;

    const OwnedFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (client.get() < 0) return std::unexpected(system_error("cannot create a socket", errno));
    (void)::setsockopt(client.get(), SOL_SOCKET, SO_SNDTIMEO, &kForwardTimeout,
                       sizeof kForwardTimeout);
    if (::connect(client.get(), as_sockaddr(*address), sizeof *address) == 0) {
      // The folder is the user's alone; the peer is checked all the same before the start
      // is handed over.
      const auto uid = peer_uid(client.get());
      if (!uid || *uid != ::getuid()) {
        return std::unexpected(fmt::format(
            "single instance: the socket in {} is held by another user's process", folder));
      }
      if (auto sent = write_all(client.get(), encode_forwarded_start(start)); !sent) {
        return std::unexpected(sent.error());
      }
      return Claim();
    }
    // The holder has the lock but does not listen yet, or its queue is full.
    if (errno != ECONNREFUSED && errno != ENOENT && errno != EAGAIN && errno != EINTR) {
      return std::unexpected(system_error("cannot reach the running instance", errno));
    }
    std::this_thread::sleep_for(kClaimRetryDelay);
  }
  return std::unexpected("single instance: the running instance neither accepts a start nor ends");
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
