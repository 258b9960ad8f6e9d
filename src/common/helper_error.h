// The one failure type of the program: a code and a message for the agent.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace drivane {

// Thrown by operations and turned into the error reply in one place (the server).
// The code is one of the catalogue in docs/protocol.md; the message is agent-facing text.
class HelperError : public std::exception {
 public:
  HelperError(std::string code, std::string message)
      : code_(std::move(code)), message_(std::move(message)) {}

  const std::string& code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  friend bool operator==(const HelperError& a, const HelperError& b) {
    return a.code_ == b.code_ && a.message_ == b.message_;
  }

 private:
  std::string code_;
  std::string message_;
};

// Builds the error; the caller throws it: `throw fail("bad_request", "Missing app.");`
inline HelperError fail(std::string code, std::string message) {
  return HelperError(std::move(code), std::move(message));
}

}  // namespace drivane
