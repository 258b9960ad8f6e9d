// The three standard descriptors, made valid before the program opens any file.
//
// A process started with standard input, output or error closed would hand that number to the
// next file it opens: with standard output closed, the event log file would become descriptor
// 1 and receive the replies.
#pragma once

namespace drivane::StandardStreams {

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is not open; leaves open ones alone.
// Should /dev/null itself be missing there is nothing better to put there, and the descriptor
// stays closed.
void ensureOpen();

}  // namespace drivane::StandardStreams
