/*
 * Closes the held descriptor, if any, then holds the new one.
 */
#include "base/owned_fd.h"

#include <unistd.h>

namespace base {

void OwnedFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace base
