#include "splitter/name_stack.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/io.h"

namespace splitter {
namespace {

// An unnamed file in the temporary folder: nothing of it is left at any name, whatever ends
// the process. Where the file system cannot make one, a named file is made and its name
// removed at once.
int open_unnamed_file() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = fmt::format("{}/quarrow-names-XXXXXX", dir);
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

bool NameStack::fail(std::string_view what, int err) {
  error_ =
      fmt::format("无法{}打开的元素名的临时文件：{}", what, base::io_error_from_errno(err).message);
  return false;
}

bool NameStack::move_out() {
  // The inner half stays: whole names from the innermost back, at least one.
  std::size_t cut = bytes_.size(), kept = 0;
  while (cut > 0 && (kept == 0 || bytes_.size() - cut < memory_bytes_ / 2)) {
    std::uint16_t len = 0;
    std::memcpy(&len, bytes_.data() + cut - kLengthBytes, kLengthBytes);
    cut -= len + kLengthBytes;
    ++kept;
  }
  if (cut == 0) return true;
  if (file_.get() < 0) {
    file_.reset(open_unnamed_file());
    if (file_.get() < 0) return fail("创建存放", errno);
  }
  for (std::size_t done = 0; done < cut;) {
    const ssize_t n = ::pwrite(file_.get(), bytes_.data() + done, cut - done,
                               static_cast<off_t>(file_end_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("写入存放", n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  file_end_ += cut;
  segments_.push_back({cut, in_memory_ - kept});
  moved_out_ += in_memory_ - kept;
  in_memory_ = kept;
  const std::size_t rest = bytes_.size() - cut;
  std::memmove(bytes_.data(), bytes_.data() + cut, rest);
  bytes_.truncate(rest);
  return true;
}

bool NameStack::move_back() {
  const Segment segment = segments_.back();
  segments_.pop_back();
  file_end_ -= segment.bytes;
  bytes_.truncate(0);
  char* at = bytes_.extend(segment.bytes);
  for (std::size_t done = 0; done < segment.bytes;) {
    const ssize_t n =
        ::pread(file_.get(), at + done, segment.bytes - done, static_cast<off_t>(file_end_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("读取存放", n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  in_memory_ = segment.names;
  moved_out_ -= segment.names;
  return true;
}

}  // namespace splitter
