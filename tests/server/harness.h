// An installed runtime on the test desktop whose reply lines go into a pipe the test reads.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/runtime.h"
#include "server/wire.h"
#include "server/worker.h"
#include "test_platform.h"

namespace drivane::testing {

class ServerHarness {
 public:
  ServerHarness() {
    auto platform = std::make_unique<TestPlatform>();
    platform_ = platform.get();
    runtime_ = std::make_unique<Runtime>(std::move(platform));
    scope_ = std::make_unique<Runtime::Scope>(*runtime_);
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    replies_ = fds[0];
    replyWriter_ = fds[1];
    Runtime::current().component<WireOutput>().setFd(replyWriter_);
  }

  ~ServerHarness() {
    // Let a held request finish, then stop the worker while the runtime is still installed.
    platform_->input().open();
    Runtime::current().component<Worker>().shutdown();
    scope_.reset();
    runtime_.reset();
    ::close(replies_);
    ::close(replyWriter_);
  }

  TestPlatform& platform() { return *platform_; }
  GatedInput& input() { return platform_->input(); }
  int replyWriter() const { return replyWriter_; }

  // The next reply line without its LF; none when nothing complete arrives in time.
  std::optional<std::string> nextReply(double timeoutSeconds = 10) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<int>(timeoutSeconds * 1000));
    for (;;) {
      std::size_t lf = buffer_.find('\n');
      if (lf != std::string::npos) {
        std::string line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return std::nullopt;
      pollfd p{replies_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(replies_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Bytes of a reply line that arrived without its LF so far.
  const std::string& unterminated() const { return buffer_; }

 private:
  TestPlatform* platform_ = nullptr;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Runtime::Scope> scope_;
  int replies_ = -1;
  int replyWriter_ = -1;
  std::string buffer_;
};

}  // namespace drivane::testing
