#include "server/write_all.h"

#include <limits.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace drivane {
namespace {

// Waits until a non-blocking descriptor has room; false when it failed for good.
bool waitForRoom(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, -1) >= 0 || errno == EINTR;
}

}  // namespace

bool writeAll(int fd, std::span<const std::string_view> pieces,
              std::atomic<std::uint64_t>* progress) {
  std::vector<iovec> vectors;
  vectors.reserve(pieces.size());
  for (std::string_view piece : pieces) {
    if (!piece.empty()) vectors.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
  }
  std::size_t step = progress != nullptr ? kFirstWriteStep : SIZE_MAX;
  std::size_t next = 0;  // the first vector not yet written in full
  while (next < vectors.size()) {
    int count = static_cast<int>(std::min<std::size_t>(vectors.size() - next, IOV_MAX));
    // Within the step: the vectors that fit, the last one cut short for this write.
    std::size_t total = 0;
    std::size_t cut = 0;  // bytes of the last vector left out of this write
    for (int k = 0; k < count; ++k) {
      const std::size_t length = vectors[next + static_cast<std::size_t>(k)].iov_len;
      if (total + length >= step) {
        cut = total + length - step;
        count = k + 1;
        break;
      }
      total += length;
    }
    iovec& last = vectors[next + static_cast<std::size_t>(count) - 1];
    last.iov_len -= cut;
    ssize_t n = ::writev(fd, vectors.data() + next, count);
    last.iov_len += cut;
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitForRoom(fd)) continue;
      return false;
    }
    if (progress != nullptr) {
      progress->fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
      step = kWriteStep;
    }
    // Skip what was written: whole vectors, then the start of a partly written one.
    auto written = static_cast<std::size_t>(n);
    while (next < vectors.size() && written >= vectors[next].iov_len) {
      written -= vectors[next].iov_len;
      ++next;
    }
    if (written > 0) {
      vectors[next].iov_base = static_cast<char*>(vectors[next].iov_base) + written;
      vectors[next].iov_len -= written;
    }
  }
  return true;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Someone made the descriptor non-blocking: wait for room rather than cut a line.
      if (!waitForRoom(fd)) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace drivane
