// The record of everything the desktop was asked to do: posted events, actions, attribute
// writes, open requests, prompts, captures and scene changes. The latest entries are kept in
// memory for tests and, when a file is named, every entry is appended to it as JSON Lines as it
// happens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.h"

namespace drivane::platform::sim {

class EventLog {
 public:
  // `path` empty: no file. A file that cannot be opened is left out silently (the serving
  // process has nowhere to report it); the memory log still works. `memory`: how many of the
  // latest entries are kept in memory (0: none), so that a long session stays flat.
  EventLog(const std::string& path, std::size_t memory);
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Thread-safe.
  void append(json::Object entry);
  // The entries kept, oldest first.
  std::vector<json::Value> entries();
  // How many entries have left memory to make room, since the start or the last clear().
  std::uint64_t dropped();
  void clear();

 private:
  std::mutex lock_;
  std::deque<json::Value> entries_;
  std::size_t memory_;
  std::uint64_t dropped_ = 0;
  int fd_ = -1;
};

}  // namespace drivane::platform::sim
