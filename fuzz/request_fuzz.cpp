// libFuzzer target: any input is a run of request lines (split on LF) sent through the server's
// line handling on a small simulated desktop. Every reply must be one whole UTF-8 line holding a
// JSON reply, and every request with an id must get exactly one, with its id unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/request_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace drivane::testing;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= text.size() && lines.size() < 64;) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) lf = text.size();
    lines.emplace_back(text.substr(start, lf - start));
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
