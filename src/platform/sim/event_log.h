// The record of everything the desktop was asked to do: posted events, actions, attribute
// writes, open requests, prompts, captures and scene changes. Kept in memory for tests and,
// when a file is named, appended to it as JSON Lines as it happens.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/json.h"

namespace drivane::platform::sim {

class EventLog {
 public:
  // `path` empty: memory only. A file that cannot be opened is left out silently (the serving
  // process has nowhere to report it); the memory log still works.
  explicit EventLog(const std::string& path);
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Thread-safe.
  void append(json::Object entry);
  std::vector<json::Value> entries();
  void clear();

 private:
  std::mutex lock_;
  std::vector<json::Value> entries_;
  int fd_ = -1;
};

}  // namespace drivane::platform::sim
