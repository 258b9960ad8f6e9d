#include "launch/standard_streams.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace drivane::StandardStreams {

void ensureOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Not close-on-exec: the launcher's child inherits these as its own standard streams.
    int opened = -1;
    do {
      opened = open("/dev/null", O_RDWR);
    } while (opened == -1 && errno == EINTR);
    if (opened == -1) continue;
    // The lowest free number is `fd` itself when the ones below it are open; move it otherwise.
    if (opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace drivane::StandardStreams
