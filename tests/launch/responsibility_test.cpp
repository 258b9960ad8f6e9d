/*
 * Checks the lookup from a process id to an executable path: ids that name no process give an
 * empty string, and the test's own id gives an absolute path free of symbolic links.
 */
#include "launch/responsibility.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace drivane {
namespace {

TEST(ResponsibilityTest, PathOfAProcessThatDoesNotExistIsEmpty) {
  pid_t pidMax = 4194304;  // the kernel's upper bound, when the current one cannot be read
  // When the file cannot be opened, the extraction leaves the preset value untouched.
  std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
  EXPECT_EQ(Responsibility::path(pidMax + 1), "");
  EXPECT_EQ(Responsibility::path(0), "");
  EXPECT_EQ(Responsibility::path(-1), "");
}

TEST(ResponsibilityTest, PathOfThisProcessIsTheOwnExecutable) {
  const std::string own = Responsibility::ownExecutable();
  EXPECT_EQ(Responsibility::path(getpid()), own);
  EXPECT_TRUE(std::filesystem::path(own).is_absolute());
  EXPECT_EQ(std::filesystem::canonical(own).string(), own);
}

}  // namespace
}  // namespace drivane
