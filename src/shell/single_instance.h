// Single-instance enforcement over an abstract Unix-domain socket named from the application
// identifier and the user id: the first start binds it, a later start forwards its argument
// list and working folder as one JSON line and ends. No GTK here; the shell polls the socket.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace shell {

// What a later start hands to the running instance.
struct ForwardedStart {
  std::vector<std::string> args;
  std::string cwd;

  friend bool operator==(const ForwardedStart&, const ForwardedStart&) = default;
};

// The longest forwarded line the running instance reads; longer ones are dropped.
inline constexpr std::size_t kMaxForwardedLine = 4 * 1024 * 1024;

// The abstract socket's name (without the leading NUL) for identifier and user id.
[[nodiscard]] std::string instance_socket_name(std::string_view identifier, uid_t uid);

// One line of compact JSON {"args":[...],"cwd":"..."} ending in "\n". Bytes that are not
// valid UTF-8 become U+FFFD, so any argument list can be sent.
[[nodiscard]] std::string encode_forwarded_start(const ForwardedStart& start);

// Reads one line made by encode_forwarded_start (the trailing "\n" optional); fails with a
// text saying what is malformed.
[[nodiscard]] base::Result<ForwardedStart> decode_forwarded_start(std::string_view line);

// The listening socket of the running instance; closing it frees the name at once, so no
// stale lock can remain after the process ends.
class InstanceListener {
 public:
  explicit InstanceListener(int fd) : fd_(fd) {}
  InstanceListener(InstanceListener&& other) noexcept;
  InstanceListener& operator=(InstanceListener&& other) noexcept;
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;
  ~InstanceListener();

  // The non-blocking listening descriptor, owned by this object.
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The outcome of claiming the name: the listener when this process is the first, nothing
// when the start was forwarded to the running instance.
using Claim = std::optional<InstanceListener>;

// Binds the abstract socket `name` (atomic: exactly one process can hold it); when another
// process of the same user holds it, sends it `start` and returns nothing. Fails with the
// system's error text, or when the holder belongs to another user.
[[nodiscard]] base::Result<Claim> claim_instance(std::string_view name,
                                                 const ForwardedStart& start);

// Binds the abstract socket `name` when no process holds it; returns nothing, and forwards
// nothing, when one does. For a start that must run whether or not another instance runs.
[[nodiscard]] base::Result<Claim> hold_instance_if_free(std::string_view name);

// Accepts one pending connection on listener_fd, non-blocking. Returns the connection's
// descriptor (the caller owns it), or nothing when none is pending or its peer is a process of
// another user (that connection is closed at once).
[[nodiscard]] std::optional<int> accept_same_user(int listener_fd);

// Collects one forwarded line from the bytes of a connection.
class LineReader {
 public:
  enum class State { kMore, kDone, kTooLong };
  // Adds bytes; kDone once a "\n" arrived (line() then holds the text before it).
  State feed(std::string_view bytes);
  // The end of the stream: a line without its "\n" is complete too.
  State finish();
  [[nodiscard]] const std::string& line() const { return line_; }

 private:
  std::string line_;
  State state_ = State::kMore;
};

}  // namespace shell
