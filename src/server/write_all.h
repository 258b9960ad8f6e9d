// Unbuffered writes that finish what they start.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

namespace drivane {

// Writes every byte with write(2), continuing after partial writes, interrupted calls and (for
// a non-blocking descriptor) a full pipe. Returns false when the descriptor fails for good;
// what was written by then stays written.
bool writeAll(int fd, std::string_view bytes);
// The same for the pieces in order, with gathered writes (writev(2)): a line in pieces reaches
// the reader with as few wake-ups as one piece would.
//
// With `progress`, every byte written is added to it as soon as a write returns, and the bytes
// go out in steps (the first up to kFirstWriteStep, the next kWriteStep each), so that another
// thread can see whether a reader is still taking them while one write waits on a full pipe.
bool writeAll(int fd, std::span<const std::string_view> pieces,
              std::atomic<std::uint64_t>* progress = nullptr);

// Steps of a write with progress: a line up to the size of a pipe still goes in one write.
inline constexpr std::size_t kFirstWriteStep = 64 * 1024;
inline constexpr std::size_t kWriteStep = 16 * 1024;

}  // namespace drivane
