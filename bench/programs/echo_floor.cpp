// Echoes every line of standard input to standard output: the least a line-based helper can
// do per request, for comparing round trips over the same pipes.
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

bool writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(1, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main() {
  std::string pending;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    pending.append(chunk, static_cast<std::size_t>(n));
    std::size_t end = pending.rfind('\n');
    if (end == std::string::npos) continue;
    if (!writeAll(pending.data(), end + 1)) return 0;
    pending.erase(0, end + 1);
  }
}
