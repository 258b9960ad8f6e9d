// Unbuffered writes that finish what they start.
#pragma once

#include <span>
#include <string_view>

namespace drivane {

// Writes every byte with write(2), continuing after partial writes, interrupted calls and (for
// a non-blocking descriptor) a full pipe. Returns false when the descriptor fails for good;
// what was written by then stays written.
bool writeAll(int fd, std::string_view bytes);
// The same for the pieces in order, with gathered writes (writev(2)): a line in pieces reaches
// the reader with as few wake-ups as one piece would.
bool writeAll(int fd, std::span<const std::string_view> pieces);

}  // namespace drivane
