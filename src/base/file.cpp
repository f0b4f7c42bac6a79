/*
 * Wraps the POSIX calls behind File and the entry queries. Every open goes through open_retrying,
 * which adds O_CLOEXEC and repeats on EINTR, and the read-side opens also go through
 * open_without_waiting. Opens and queries report the system's error text, while byte transfers
 * report an IoError from io_error_from_errno, where EINTR becomes kInterrupted so that loops such
 * as read_to_end call again. The descriptor lives in an OwnedFd, so moving a File moves ownership,
 * and close or destruction closes the descriptor once.
 */
#include "base/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace base {
namespace {

std::string system_text(int err) { return std::strerror(err); }

// st_dev and st_ino together name one file; an inode number alone can repeat on another device.
FileId id_of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// O_CLOEXEC keeps the descriptor out of programs started by exec. An open cut short by a signal is
// tried again, so callers never see EINTR from here. mode matters only with O_CREAT, where the
// umask reduces it.
int open_retrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens for reading with O_NONBLOCK, so that a FIFO without a writer (or a device waiting for
// a carrier) cannot hold the open, then makes the handle blocking again for ordinary reads.
// -1 with errno set on failure.
int open_without_waiting(const std::filesystem::path& path, int flags) {
  const int fd = open_retrying(path, O_RDONLY | O_NONBLOCK | flags);
  if (fd < 0) return -1;
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    // errno is saved first because close may overwrite it, and the caller must read fcntl's
    // failure.
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace

IoError io_error_from_errno(int err) {
  // Only EINTR gets a kind of its own; every other errno is kOther, told apart only by its text.
  return IoError{err == EINTR ? IoErrorKind::kInterrupted : IoErrorKind::kOther, system_text(err)};
}

Result<std::optional<EntryInfo>> entry_info(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    // ENOENT means nothing stands at the name, which is an answer rather than an error; any other
    // failure, such as EACCES on a folder of the path, is an error.
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(system_text(errno));
  }
  return EntryInfo{id_of(info), S_ISREG(info.st_mode)};
}

Status remove_entry(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(system_text(errno));
  return {};
}

Status exchange_entries(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    return std::unexpected(system_text(errno));
  }
  return {};
}

Result<File> File::open_for_read(const std::filesystem::path& path) {
  const int fd = open_without_waiting(path, 0);
  if (fd < 0) return std::unexpected(system_text(errno));
  return File(fd);
}

Result<std::optional<File>> File::open_entry_for_read(const std::filesystem::path& path) {
  // With O_NOFOLLOW a link at the last component fails the open with an errno other than ENOENT,
  // so it takes the error path rather than giving none.
  const int fd = open_without_waiting(path, O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(system_text(errno));
  }
  return File(fd);
}

Result<File> File::create_new(const std::filesystem::path& path) {
  // O_EXCL already refuses any link at the name; O_NOFOLLOW says so once more.
  const int fd = open_retrying(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) return std::unexpected(system_text(errno));
  return File(fd);
}

Result<File> File::create_for_write(const std::filesystem::path& path) {
  // O_TRUNC empties an existing file in the same call that opens it.
  const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return std::unexpected(system_text(errno));
  return File(fd);
}

File::File(File&&) noexcept = default;
File& File::operator=(File&&) noexcept = default;
File::~File() = default;

void File::close() { fd_.reset(); }

IoResult<std::size_t> File::read(std::span<char> dst) {
  // A closed File reports EBADF instead of handing -1 to the system.
  if (fd_.get() < 0) return std::unexpected(io_error_from_errno(EBADF));
  ssize_t n = ::read(fd_.get(), dst.data(), dst.size());
  if (n < 0) return std::unexpected(io_error_from_errno(errno));
  // The count may be short of dst.size(); filling the span is left to callers such as read_full.
  return static_cast<std::size_t>(n);
}

IoResult<std::size_t> File::write(std::span<const char> src) {
  if (fd_.get() < 0) return std::unexpected(io_error_from_errno(EBADF));
  ssize_t n = ::write(fd_.get(), src.data(), src.size());
  if (n < 0) return std::unexpected(io_error_from_errno(errno));
  return static_cast<std::size_t>(n);
}

IoResult<std::size_t> File::read_at(std::span<char> dst, std::uint64_t offset) const {
  ssize_t n = ::pread(fd_.get(), dst.data(), dst.size(), static_cast<off_t>(offset));
  if (n < 0) return std::unexpected(io_error_from_errno(errno));
  return static_cast<std::size_t>(n);
}

IoResult<void> File::write_at(std::span<const char> src, std::uint64_t offset) const {
  while (!src.empty()) {
    // pwrite may write only a prefix, so src and offset move on by n. For example, 10 bytes at
    // offset 100 of which 6 are written leave 4 bytes to write at 106.
    const ssize_t n = ::pwrite(fd_.get(), src.data(), src.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(io_error_from_errno(errno));
    // Without this check a write of nothing for a non-empty src would loop forever.
    if (n == 0)
      return std::unexpected(IoError{IoErrorKind::kWriteZero, "the file accepted no byte"});
    src = src.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

IoResult<void> File::truncate(std::uint64_t size) const {
  int r;
  do {
    r = ::ftruncate(fd_.get(), static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  if (r != 0) return std::unexpected(io_error_from_errno(errno));
  return {};
}

Result<File> File::duplicate() const {
  // F_DUPFD_CLOEXEC takes the lowest free descriptor and sets close-on-exec in one step. The copy
  // shares the open file, hence its position and its flock lock.
  const int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(system_text(errno));
  return File(fd);
}

Result<bool> File::try_lock() {
  // flock, not fcntl's record locks: its lock belongs to the open file, so it conflicts with
  // every other open, in this process too, and is not dropped when some other handle of the
  // same file in this process is closed.
  int r;
  do {
    r = ::flock(fd_.get(), LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return true;
  // With LOCK_NB, EWOULDBLOCK means another open already holds the lock; it is a plain no, not an
  // error.
  if (errno == EWOULDBLOCK) return false;
  return std::unexpected(system_text(errno));
}

Result<FileId> File::id() const {
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) return std::unexpected(system_text(errno));
  return id_of(info);
}

bool File::is_regular_file() const {
  struct stat info {};
  // A failed fstat counts as not a regular file.
  return ::fstat(fd_.get(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace base
