// The request server: a reader thread that reads request lines and answers "cancel" at once,
// and one worker that runs every other request in arrival order and writes its reply.
#pragma once

#include <string_view>

namespace drivane::Server {

// Serves standard input and standard output with the installed runtime. Never returns: at end
// of input it releases held input and ends the process with status 0 at once, even while a
// request is running (queued and running requests get no reply). The calling thread only waits.
[[noreturn]] void start();

// The reader loop on `inFd`: reads lines (split on LF; a last line without LF counts), handles
// each one, and at end of input releases held input and returns. The worker may still be
// running a request when it returns.
void run(int inFd);

// One request line, without its LF. Lines that are not a JSON object with an "id" are dropped
// without a word; "cancel" raises the cancel flag, releases held input and is answered here;
// anything else is queued for the worker.
void handle(std::string_view line);

}  // namespace drivane::Server
