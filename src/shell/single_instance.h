// Single-instance enforcement over a Unix-domain socket in a folder that only the user can
// enter: the first start locks a file there and listens, a later start forwards its argument
// list and working folder as one JSON line and ends. No GTK here; the shell polls the socket.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/owned_fd.h"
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

// The private folder in which the instance `name` (a plain file name) meets later starts:
// "<runtime_dir>/<name>" when runtime_dir is an absolute path of a folder of this user that
// nobody else may enter (the user's runtime folder), else "<temp_root>/<name>-<uid>". The
// folder is created with mode 0700 when missing; an existing one must be a real folder (not
// a link) of this user with mode 0700. Fails with the reason when it cannot be had: another
// user, or anybody, may then have taken the place, and the rendezvous is not safe there.
[[nodiscard]] base::Result<std::string> instance_folder(std::string_view name,
                                                        const char* runtime_dir,
                                                        std::string_view temp_root = "/tmp");

// This process's own argument list, as the kernel keeps it (/proc/self/cmdline); empty when
// it cannot be read.
[[nodiscard]] std::vector<std::string> own_arguments();

// One line of compact JSON {"args":[...],"cwd":"..."} ending in "\n". Bytes that are not
// valid UTF-8 become U+FFFD, so any argument list can be sent.
[[nodiscard]] std::string encode_forwarded_start(const ForwardedStart& start);

// Reads one line made by encode_forwarded_start (the trailing "\n" optional); fails with a
// text saying what is malformed.
[[nodiscard]] base::Result<ForwardedStart> decode_forwarded_start(std::string_view line);

using base::OwnedFd;

// The running instance's hold on its folder: the locked lock file, which makes it the one
// holder (the lock ends with the process, however it ends), and the listening socket.
class InstanceListener {
 public:
  InstanceListener(OwnedFd lock, OwnedFd socket)
      : lock_(std::move(lock)), socket_(std::move(socket)) {}

  // The non-blocking listening descriptor, owned by this object.
  [[nodiscard]] int fd() const { return socket_.get(); }

 private:
  OwnedFd lock_;
  OwnedFd socket_;
};

// The outcome of claiming the folder: the listener when this process is the first, nothing
// when the start was forwarded to the running instance.
using Claim = std::optional<InstanceListener>;

// Takes the folder of instance_folder when no process holds it (a socket left behind by a
// holder that died is replaced); when a process of this user holds it, sends it `start` and
// returns nothing. Fails with the system's error text, or when the holder belongs to another
// user or neither accepts the start nor ends.
[[nodiscard]] base::Result<Claim> claim_instance(std::string_view folder,
                                                 const ForwardedStart& start);

// Takes the folder when no process holds it; returns nothing, and forwards nothing, when one
// does. For a start that must run whether or not another instance runs.
[[nodiscard]] base::Result<Claim> hold_instance_if_free(std::string_view folder);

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
