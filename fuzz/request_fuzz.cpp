// libFuzzer target: any input is a run of request lines (split on LF) sent through the server's
// line handling on a small simulated desktop. Every reply must be one whole UTF-8 line holding a
// JSON reply, and every request with an id must get exactly one, with its id unchanged.
//
// A line that starts with "!" is not sent as it is: its other bytes choose an acting request
// (click, type, key or scroll) with hostile arguments, aimed at the desktop's editor window
// after a snapshot of it, so that mutations explore the acting operations themselves rather
// than the JSON grammar in front of them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/acting_lines.h"
#include "support/request_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace drivane::testing;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  bool acting = false;
  for (std::size_t start = 0; start <= text.size() && lines.size() < 64;) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) lf = text.size();
    std::string_view line = text.substr(start, lf - start);
    if (!line.empty() && line.front() == '!') {
      if (!acting) lines.emplace_back(kSnapshotLine);
      acting = true;
      ByteChoices choices(line.substr(1));
      lines.push_back(actingLine(choices, static_cast<int>(lines.size())));
    } else {
      lines.emplace_back(line);
    }
    start = lf + 1;
  }
  std::vector<std::string> replies;
  {
    RequestSession session(kRequestScene);
    for (const std::string& line : lines) session.send(line);
    replies = session.drain();
  }
  std::string fault = checkReplies(lines, replies);
  if (!fault.empty()) {
    std::fprintf(stderr, "request lines: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
