// An owned file descriptor of the operating system: closed exactly once, when its owner goes
// or is reset. Opening, reading and the meaning of the descriptor are the users' business.
#pragma once

#include <utility>

namespace base {

class OwnedFd {
 public:
  OwnedFd() = default;
  // Takes over `fd`; a negative value owns nothing.
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }

  // The descriptor, still owned; -1 when none.
  [[nodiscard]] int get() const { return fd_; }
  // Closes the owned descriptor (its close-time error is not reported) and takes `fd`.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

}  // namespace base
