// Acting requests (click, type, key, scroll) with hostile arguments, spelled out of a run of
// bytes: every choice is read from the bytes, so a fuzzer that mutates them explores the
// arguments, and a test can feed it random bytes. Shared by the request-line fuzz target and the
// malformed-line test, so it uses no test framework.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace drivane::testing {

// Choices read from bytes, one byte or more per choice; zeros once the bytes run out.
class ByteChoices {
 public:
  explicit ByteChoices(std::string_view bytes) : bytes_(bytes) {}
  // A number below `n` (n > 0).
  std::size_t pick(std::size_t n);
  // Up to `max` of the next bytes, as they are.
  std::string_view take(std::size_t max);
  bool empty() const { return at_ >= bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The request that takes snapshot "s1" of the editor window of kRequestScene, whose refs e1 to e3
// the acting lines aim at; it goes before them.
extern const char* const kSnapshotLine;

// One request line of "click", "type", "key" or "scroll" with the id `id`: mostly aimed at the
// editor of kRequestScene so that the operation runs, with arguments drawn from tables of wrong
// types, extreme numbers, control characters, refused shortcuts and bytes taken as they are.
std::string actingLine(ByteChoices& choices, int id);

}  // namespace drivane::testing
