// Batches of D-Bus method calls on a libdbus connection of their own, sent and collected on the
// calling thread: every call goes out before any reply is read, and the replies are read
// straight from the socket, many at a time, with no worker thread handing each one over and no
// main loop dispatching it. Reading a window's few hundred details this way costs a fraction of
// the CPU time of the same calls through GDBus.
#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace drivane::platform::atspi {

// An owned reply message.
class DBusReply {
 public:
  DBusReply() = default;
  explicit DBusReply(DBusMessage* message) : message_(message) {}  // takes the reference
  ~DBusReply() {
    if (message_ != nullptr) dbus_message_unref(message_);
  }
  DBusReply(DBusReply&& other) noexcept : message_(other.message_) { other.message_ = nullptr; }
  DBusReply& operator=(DBusReply&& other) noexcept {
    std::swap(message_, other.message_);
    return *this;
  }
  DBusReply(const DBusReply&) = delete;
  DBusReply& operator=(const DBusReply&) = delete;

  DBusMessage* get() const { return message_; }
  // A method return (errors are never kept) whose arguments have this D-Bus signature.
  bool is(const char* signature) const {
    return message_ != nullptr && dbus_message_has_signature(message_, signature);
  }

  // Readers of the first argument; none when the reply has another signature.
  std::optional<std::string> string() const;                     // "s"
  std::optional<bool> boolean() const;                           // "b"
  std::optional<std::uint32_t> uint32() const;                   // "u"
  std::optional<std::vector<std::uint32_t>> uint32s() const;     // "au"
  std::optional<std::vector<std::string>> strings() const;       // "as"
  std::optional<std::vector<std::int32_t>> int32s() const;       // "(iiii)" and the like
  std::optional<std::vector<std::string>> firstStrings() const;  // "a(s...)": each first field
  // "a(so)": the object paths of a list of (bus name, path) references.
  std::optional<std::vector<std::string>> paths() const;
  // "v" (a property read with Get): calls `read` with an iterator on the content; false when
  // the reply has another signature.
  bool boxed(const std::function<void(DBusMessageIter& value)>& read) const;
  // "v" holding a string, a double, an int32 or an object reference's path; none otherwise.
  std::optional<std::string> boxedString() const;
  std::optional<double> boxedDouble() const;
  std::optional<std::int32_t> boxedInt32() const;
  std::optional<std::string> boxedPath() const;  // "(so)": the path

 private:
  DBusMessage* message_ = nullptr;
};

// One call: destination (a unique bus name), object path, interface, method and arguments.
struct DBusCall {
  using Argument = std::variant<std::int32_t, std::uint32_t, std::string>;
  std::string destination;
  std::string path;
  const char* interface = nullptr;
  const char* method = nullptr;
  std::vector<Argument> arguments;
};

class DBusBatch {
 public:
  // Connects to the bus at `address` and says hello. Throws std::runtime_error when it cannot.
  explicit DBusBatch(const std::string& address);
  // A connection straight to one process at `address` (a local socket it serves): no bus
  // between, no hello. Null when it cannot connect. The connection authenticates with the
  // first calls.
  static std::unique_ptr<DBusBatch> peer(const std::string& address);
  ~DBusBatch();
  DBusBatch(const DBusBatch&) = delete;
  DBusBatch& operator=(const DBusBatch&) = delete;

  // Sends every call, then collects the replies until all are in, `timeoutMs` has passed or
  // `stop` (when given) is raised, which is looked at every few milliseconds: one reply per
  // call, in order, empty for an error, a timeout or a lost connection. The places of the calls
  // still unanswered when the wait ended go to `late` (when given), those never sent included.
  // Replies that come after a batch gave up are dropped when the next one reads them.
  //
  // With a `partSize`, the calls go in parts of that many, each once the part before is
  // answered: between them the application's queue runs dry and its main loop gets to what
  // waits behind its D-Bus messages (GTK repaints at a lower priority), at one round trip a
  // part.
  std::vector<DBusReply> callAll(const std::vector<DBusCall>& calls, int timeoutMs,
                                 const std::atomic<bool>* stop = nullptr,
                                 std::vector<std::size_t>* late = nullptr,
                                 std::size_t partSize = 0);

  // Whether the connection is still open. What has arrived is read first, without waiting, and
  // dropped: call it between batches.
  bool connected();
  // The process at the other end of the socket (0 when unknown).
  std::uint32_t peerPid();

 private:
  explicit DBusBatch(DBusConnection* connection) : connection_(connection) {}

  std::mutex lock_;
  DBusConnection* connection_ = nullptr;
};

}  // namespace drivane::platform::atspi
