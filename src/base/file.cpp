#include "base/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace base {

IoError io_error_from_errno(int err) {
  return IoError{err == EINTR ? IoErrorKind::kInterrupted : IoErrorKind::kOther,
                 std::strerror(err)};
}

Result<File> File::open_for_read(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  return File(fd);
}

Result<File> File::create_for_write(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  return File(fd);
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() { close(); }

void File::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

IoResult<std::size_t> File::read(std::span<char> dst) {
  if (fd_ < 0) return std::unexpected(io_error_from_errno(EBADF));
  ssize_t n = ::read(fd_, dst.data(), dst.size());
  if (n < 0) return std::unexpected(io_error_from_errno(errno));
  return static_cast<std::size_t>(n);
}

IoResult<std::size_t> File::write(std::span<const char> src) {
  if (fd_ < 0) return std::unexpected(io_error_from_errno(EBADF));
  ssize_t n = ::write(fd_, src.data(), src.size());
  if (n < 0) return std::unexpected(io_error_from_errno(errno));
  return static_cast<std::size_t>(n);
}

}  // namespace base
