#include "launch/standard_streams.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

namespace drivane {
namespace {

// Whether descriptor `fd` (0 to 9) of this process is open on /dev/null. Allocates nothing, so
// that a forked child may call it.
bool openOnDevNull(int fd) {
  char path[32] = "/proc/self/fd/";
  path[14] = static_cast<char>('0' + fd);
  char target[32] = {};
  const ssize_t n = ::readlink(path, target, sizeof target - 1);
  return n == 9 && std::string_view(target, 9) == "/dev/null";
}

// Each standard descriptor closed at start is filled with /dev/null before anything else can
// take its number: with standard input left closed, the next file opened (an X connection, the
// event log) would become the requests' input.
TEST(StandardStreamsTest, EachClosedStandardDescriptorIsFilledWithDevNull) {
  for (int closed = 0; closed <= 2; ++closed) {
    SCOPED_TRACE(closed);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(closed);
      StandardStreams::ensureOpen();
      ::_exit(openOnDevNull(closed) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
}  // namespace drivane
