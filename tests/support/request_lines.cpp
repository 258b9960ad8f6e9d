#include "support/request_lines.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <optional>
#include <utility>

#include "common/json.h"
#include "common/unicode.h"
#include "platform/sim/sim_platform.h"
#include "server/server.h"
#include "server/wire.h"
#include "server/worker.h"

namespace drivane::testing {

const char* const kRequestScene = R"({"apps": [{"pid": 7, "bundleId": "com.example.editor",
  "name": "Editor", "windows": [{"id": 11, "title": "Report", "frame": [0, 0, 160, 100],
  "children": [
    {"role": "AXButton", "title": "Save", "frame": [10, 10, 40, 20]},
    {"role": "AXTextField", "value": "draft", "frame": [10, 40, 120, 20]},
    {"role": "AXCheckBox", "title": "Bold", "value": 1, "frame": [10, 70, 40, 20]}]}]}]})";

RequestSession::RequestSession(std::string_view scene) {
  runtime_ = std::make_unique<Runtime>(platform::sim::SimPlatform::fromText(scene));
  // The scope is created before the first use of `Runtime::current()` and, in the destructor,
  // dropped after the last.
  scope_ = std::make_unique<Runtime::Scope>(*runtime_);
  replies_ = ::memfd_create("replies", MFD_CLOEXEC);
  Runtime::current().component<WireOutput>().setFd(replies_);
}

RequestSession::~RequestSession() {
  // The worker stops first, while runtime and scope still exist, and the descriptor is closed
  // last, once the runtime that holds its writer is gone.
  Runtime::current().component<Worker>().shutdown();
  scope_.reset();
  runtime_.reset();
  ::close(replies_);
}

void RequestSession::send(std::string_view line) {
  Server::handle(line);
}

std::vector<std::string> RequestSession::drain() {
  std::promise<void> done;
  // An empty job serves as a marker, which relies on the worker running jobs in the order
  // submitted. Capturing `done` by reference works because this function blocks until the job has
  // set it.
  Runtime::current().component<Worker>().submit([&done] { done.set_value(); });
  done.get_future().wait();
  std::string text;
  char chunk[65536];
  for (;;) {
    // pread leaves the file position alone, which writes through the same descriptor use. With 100
    // bytes read earlier and 65536 in this call, the next offset is 65636.
    ssize_t n = ::pread(replies_, chunk, sizeof chunk, static_cast<off_t>(readUpTo_ + text.size()));
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  readUpTo_ += text.size();
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(text.substr(start, lf - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

namespace {

// The reply's own fault, or "".
std::string checkReply(const std::string& reply, std::string* id) {
  if (!Unicode::isValidUtf8(reply)) return "a reply is not UTF-8";
  // JSON has no raw control character inside a string, and a compact line none outside one.
  if (std::any_of(reply.begin(), reply.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    return "a reply holds a raw control character";
  }
  std::optional<json::Value> value = json::parse(reply);
  if (!value || !value->isObject()) return "a reply is not a JSON object";
  const json::Value* idValue = value->find("id");
  const json::Value* ok = value->find("ok");
  if (idValue == nullptr || ok == nullptr || !ok->isBool()) return "a reply lacks id or ok";
  if (ok->asBool()) {
    const json::Value* result = value->find("result");
    if (value->asObject().size() != 3 || result == nullptr || !result->isObject()) {
      return "a success reply is not {id, ok, result}";
    }
  } else {
    const json::Value* code = value->find("code");
    const json::Value* message = value->find("message");
    if (value->asObject().size() != 4 || code == nullptr || !code->isString() ||
        message == nullptr || !message->isString()) {
      return "an error reply is not {id, ok, code, message}";
    }
  }
  *id = *json::serialize(*idValue);
  return "";
}

}  // namespace

std::string checkReplies(const std::vector<std::string>& lines,
                         const std::vector<std::string>& replies) {
  std::vector<std::string> expected;
  for (const std::string& line : lines) {
    std::optional<json::Value> request = json::parse(line);
    if (!request || !request->isObject()) continue;
    // Ids are compared as JSON text, which keeps the number 1 and the string "1" apart.
    if (const json::Value* id = request->find("id")) expected.push_back(*json::serialize(*id));
  }
  std::vector<std::string> got;
  for (const std::string& reply : replies) {
    std::string id;
    std::string fault = checkReply(reply, &id);
    if (!fault.empty()) return fault + ": " + reply.substr(0, 200);
    got.push_back(std::move(id));
  }
  if (got.size() != expected.size()) {
    return std::to_string(expected.size()) + " requests were accepted but " +
           std::to_string(got.size()) + " replies came";
  }
  // Sorting ignores the order of replies but keeps duplicates: two requests with id 5 need two
  // replies with id 5.
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  auto [e, g] = std::mismatch(expected.begin(), expected.end(), got.begin());
  // The pair is the first difference in sorted order, not necessarily one request and its reply:
  // 1, 2, 3 against 1, 3, 4 reports 2 and 3.
  if (e != expected.end()) return "a request's id " + *e + " came back as " + *g;
  return "";
}

}  // namespace drivane::testing
