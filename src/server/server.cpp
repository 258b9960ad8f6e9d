#include "server/server.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/args.h"
#include "common/helper_error.h"
#include "common/json.h"
#include "common/runtime.h"
#include "input/input.h"
#include "server/cancel_flag.h"
#include "server/ops.h"
#include "server/wire.h"
#include "server/worker.h"

namespace drivane::Server {
namespace {

// One queued request, on the worker: exactly one reply, whatever the operation does.
void runRequest(const json::Value& id, const std::string& op, json::Object object) {
  std::optional<json::Object> result;
  try {
    Args args(std::move(object));
    cancelFlag().clear();
    thePlatform().beginRequest();
    result = Ops::dispatch(op, args);
  } catch (const HelperError& error) {
    Wire::replyError(id, error);
    return;
  } catch (const std::exception& error) {
    Wire::replyError(id, fail("internal", error.what()));
    return;
  } catch (...) {
    Wire::replyError(id, fail("internal", "Unexpected failure."));
    return;
  }
  Wire::reply(id, std::move(*result));
}

}  // namespace

void handle(std::string_view line) {
  std::optional<json::Value> request = json::parse(line);
  if (!request || !request->isObject()) return;
  const json::Value* id = request->find("id");
  if (id == nullptr) return;
  const json::Value* opValue = request->find("op");
  std::string op = opValue != nullptr && opValue->isString() ? opValue->asString() : "";

  if (op == "cancel") {
    cancelFlag().set();
    thePlatform().cancelRequest();
    Input::releaseAll();
    Wire::reply(*id, {});
    return;
  }

  json::Value requestId = *id;  // copied before the object is moved into the work item
  Runtime::current().component<Worker>().submit(
      [id = std::move(requestId), op = std::move(op),
       object = std::move(request->asObject())]() mutable {
        runRequest(id, op, std::move(object));
      });
}

void run(int inFd) {
  std::vector<char> chunk(64 * 1024);
  std::string pending;  // the start of a line whose LF has not arrived yet
  for (;;) {
    ssize_t n = ::read(inFd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of input, or an input that can no longer be read
    std::string_view data(chunk.data(), static_cast<std::size_t>(n));
    for (std::size_t lf; (lf = data.find('\n')) != std::string_view::npos;) {
      if (pending.empty()) {
        handle(data.substr(0, lf));
      } else {
        pending.append(data.substr(0, lf));
        handle(pending);
        pending.clear();
      }
      data.remove_prefix(lf + 1);
    }
    pending.append(data);
  }
  if (!pending.empty()) handle(pending);
  Input::releaseAll();
}

void start() {
  // A host that closes its end makes replies fail quietly instead of killing the process.
  ::signal(SIGPIPE, SIG_IGN);
  std::thread([] {
    run(0);
    // Let a reply being written end its line while the host takes it, then exit at once,
    // whatever the worker is doing: no destructors run while it still works.
    Runtime::current().component<WireOutput>().closeForExit(std::chrono::seconds(2));
    ::_exit(0);
  }).detach();
  for (;;) ::pause();
}

}  // namespace drivane::Server
