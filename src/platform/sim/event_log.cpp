#include "platform/sim/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace drivane::platform::sim {

EventLog::EventLog(const std::string& path, std::size_t memory) : memory_(memory) {
  if (path.empty()) return;
  // The log holds the text that was typed: it goes only into a file of its own name (never
  // through a symbolic link to somewhere else), readable by its owner only, whether it was
  // created now or was already there with a wider mode. A file whose mode cannot be set is
  // left out, like one that cannot be opened. Pipes and devices keep their own modes.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  struct stat status = {};
  if (::fstat(fd_, &status) != 0 ||
      (S_ISREG(status.st_mode) && (status.st_mode & 07777) != 0600 && ::fchmod(fd_, 0600) != 0)) {
    ::close(fd_);
    fd_ = -1;
  }
}

EventLog::~EventLog() {
  if (fd_ >= 0) ::close(fd_);
}

void EventLog::append(json::Object entry) {
  json::Value value(std::move(entry));
  std::lock_guard guard(lock_);
  if (fd_ >= 0) {
    if (auto text = json::serialize(value)) {
      text->push_back('\n');
      // One write per line, so that a reader never sees half an entry.
      const char* data = text->data();
      std::size_t left = text->size();
      while (left > 0) {
        ssize_t n = ::write(fd_, data, left);
        if (n < 0 && errno == EINTR) continue;
        // A failed write gives up on the rest of this line only; the entry still goes on to the
        // memory log.
        if (n <= 0) break;
        data += n;
        left -= static_cast<std::size_t>(n);
      }
    }
  }
  if (memory_ == 0) {
    ++dropped_;
    return;
  }
  // With room for 2, the third entry pushes out the first and `dropped_` becomes 1.
  if (entries_.size() >= memory_) {
    entries_.pop_front();
    ++dropped_;
  }
  entries_.push_back(std::move(value));
}

std::vector<json::Value> EventLog::entries() {
  std::lock_guard guard(lock_);
  return std::vector<json::Value>(entries_.begin(), entries_.end());
}

std::uint64_t EventLog::dropped() {
  std::lock_guard guard(lock_);
  return dropped_;
}

// Resets the memory side only; the file keeps what was written.
void EventLog::clear() {
  std::lock_guard guard(lock_);
  entries_.clear();
  dropped_ = 0;
}

}  // namespace drivane::platform::sim
