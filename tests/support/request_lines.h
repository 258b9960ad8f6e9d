// Request lines through the server's own line handling, in process, on a simulated desktop, and
// the checks every batch of replies must pass. Shared by the malformed-line test and the
// request-line fuzz target, so it uses no test framework.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/runtime.h"

namespace drivane::testing {

// A fresh runtime on the scene, with reply lines going to an in-memory file. The destructor
// stops the worker and takes the runtime down in order, so that a leak checker sees every
// allocation a request made (the serving process itself ends with _exit).
class RequestSession {
 public:
  explicit RequestSession(std::string_view scene);
  ~RequestSession();
  RequestSession(const RequestSession&) = delete;
  RequestSession& operator=(const RequestSession&) = delete;

  // Hands one line (without its LF) to the server, as the reader thread does.
  void send(std::string_view line);
  // Waits until the worker has run everything queued; returns the reply lines written since
  // the last call, without their LF. A cut last line is returned as it is.
  std::vector<std::string> drain();

 private:
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Runtime::Scope> scope_;
  int replies_ = -1;
  std::size_t readUpTo_ = 0;
};

// What is wrong with the replies to `lines`, or "" when nothing is: every reply is one whole
// line of valid UTF-8 holding a JSON object {"id", "ok": true, "result": {...}} or {"id",
// "ok": false, "code": string, "message": string}; there is exactly one reply for every line
// that is a JSON object with an "id", none for the others; and the ids come back exactly as the
// requests hold them (in any order, since "cancel" overtakes).
std::string checkReplies(const std::vector<std::string>& lines,
                         const std::vector<std::string>& replies);

// A small desktop for request lines: one application with a window of a few controls.
extern const char* const kRequestScene;

}  // namespace drivane::testing
