// A JSON value serialised as one output line, in pieces for a gathered write.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace drivane::json {

// A value serialised as one output line, for a gathered write: the bytes of serialize(value)
// then one LF, held as pieces. The text of every Verbatim value (megabytes of image) stays
// where it is and is only pointed at; everything else is written into a buffer that is kept
// from one line to the next, so that replies do not grow fresh memory every time.
class Line {
 public:
  Line();
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // Replaces the line with `value`'s. False when the value has no JSON form; the line is then
  // empty. The pieces point into `value`: it must stay unchanged while they are used.
  bool assign(const Value& value);
  // The line's bytes in order, LF last; empty pieces are left out.
  const std::vector<std::string_view>& pieces() const { return pieces_; }
  std::size_t size() const;
  // Gives the buffer back when an unusually large line grew it.
  void trim();

 private:
  struct Buffer;
  std::unique_ptr<Buffer> buffer_;
  std::vector<std::string_view> pieces_;
};

}  // namespace drivane::json
