/*
 * Sends groups of D-Bus method calls over one private libdbus connection, pairs the replies with
 * their calls by serial, and decodes them into plain C++ values. A batch fills one reply slot per
 * call. A slot left empty reads as none, so callers can go through the replies without checking
 * for failures first. The readers test the message's signature or argument types before touching
 * its data, and copy strings out because libdbus keeps ownership of the text. Batches, the
 * connection check and the peer lookup take the same lock, so a check made during a batch waits
 * until that batch ends.
 */
#include "platform/atspi/dbus_batch.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>

namespace drivane::platform::atspi {
namespace {

// How long a batch waits for replies before it looks at its stop flag again.
constexpr int kStopSliceMs = 10;

std::string errorText(DBusError& error) {
  // The text is copied before dbus_error_free(), which releases the message it points to.
  std::string text =
      dbus_error_is_set(&error) && error.message != nullptr ? error.message : "unknown";
  dbus_error_free(&error);
  return text;
}

// The message's first argument, when the message holds any.
bool firstArgument(DBusMessage* message, DBusMessageIter& iter) {
  return message != nullptr && dbus_message_iter_init(message, &iter);
}

// Opening an append iterator continues after the arguments already in the message, so calling this
// once per argument keeps their order. False means libdbus ran out of memory, and the message must
// then not be sent.
bool append(DBusMessage* message, const DBusCall::Argument& argument) {
  DBusMessageIter iter;
  dbus_message_iter_init_append(message, &iter);
  if (const auto* i = std::get_if<std::int32_t>(&argument)) {
    dbus_int32_t value = *i;
    return dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &value);
  }
  if (const auto* u = std::get_if<std::uint32_t>(&argument)) {
    dbus_uint32_t value = *u;
    return dbus_message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &value);
  }
  // For strings libdbus wants the address of the char pointer, not the pointer itself, and copies
  // the text into the message.
  const char* text = std::get<std::string>(argument).c_str();
  return dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &text);
}

// Each member of the array at `array` read with `read`, as long as the members are of `type`.
template <typename Read>
auto members(DBusMessageIter& array, int type, Read read) {
  std::vector<std::invoke_result_t<Read&, DBusMessageIter&>> result;
  DBusMessageIter items;
  dbus_message_iter_recurse(&array, &items);
  // Past the last member the type reads as DBUS_TYPE_INVALID, which ends the loop, so an empty
  // array gives an empty vector. `read` must leave `items` where it is, since the loop does the
  // advancing.
  for (; dbus_message_iter_get_arg_type(&items) == type; dbus_message_iter_next(&items))
    result.push_back(read(items));
  return result;
}

}  // namespace

std::optional<std::string> DBusReply::string() const {
  DBusMessageIter iter;
  if (!is("s") || !firstArgument(message_, iter)) return std::nullopt;
  const char* text = nullptr;
  dbus_message_iter_get_basic(&iter, &text);
  return std::string(text != nullptr ? text : "");
}

std::optional<bool> DBusReply::boolean() const {
  DBusMessageIter iter;
  if (!is("b") || !firstArgument(message_, iter)) return std::nullopt;
  // libdbus writes a boolean as a four-byte dbus_bool_t, so it must not be read straight into a
  // one-byte bool.
  dbus_bool_t value = FALSE;
  dbus_message_iter_get_basic(&iter, &value);
  return value != FALSE;
}

// Checks types field by field instead of comparing one signature, so that a struct of any length
// fits: (10, 20, 300, 40) gives four values, while a single field of another type makes the whole
// result none.
std::optional<std::vector<std::int32_t>> DBusReply::int32s() const {
  DBusMessageIter iter;
  if (!firstArgument(message_, iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRUCT)
    return std::nullopt;
  DBusMessageIter fields;
  dbus_message_iter_recurse(&iter, &fields);
  std::vector<std::int32_t> values;
  for (int type; (type = dbus_message_iter_get_arg_type(&fields)) != DBUS_TYPE_INVALID;
       dbus_message_iter_next(&fields)) {
    if (type != DBUS_TYPE_INT32) return std::nullopt;
    dbus_int32_t value = 0;
    dbus_message_iter_get_basic(&fields, &value);
    values.push_back(value);
  }
  return values;
}

std::optional<std::vector<std::string>> DBusReply::firstStrings() const {
  DBusMessageIter iter;
  // The element type comes from the array's signature, so an empty list of structs passes and
  // gives an empty vector, not none.
  if (!firstArgument(message_, iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(&iter) != DBUS_TYPE_STRUCT)
    return std::nullopt;
  DBusMessageIter items;
  dbus_message_iter_recurse(&iter, &items);
  std::vector<std::string> result;
  for (; dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT;
       dbus_message_iter_next(&items)) {
    DBusMessageIter fields;
    dbus_message_iter_recurse(&items, &fields);
    // Only the first field is looked at, so the structs may carry anything after it.
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING) return std::nullopt;
    const char* text = nullptr;
    dbus_message_iter_get_basic(&fields, &text);
    result.emplace_back(text != nullptr ? text : "");
  }
  return result;
}

std::optional<std::uint32_t> DBusReply::uint32() const {
  DBusMessageIter iter;
  if (!is("u") || !firstArgument(message_, iter)) return std::nullopt;
  dbus_uint32_t value = 0;
  dbus_message_iter_get_basic(&iter, &value);
  return value;
}

std::optional<std::vector<std::uint32_t>> DBusReply::uint32s() const {
  DBusMessageIter iter;
  if (!is("au") || !firstArgument(message_, iter)) return std::nullopt;
  return members(iter, DBUS_TYPE_UINT32, [](DBusMessageIter& item) {
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(&item, &value);
    return static_cast<std::uint32_t>(value);
  });
}

std::optional<std::vector<std::string>> DBusReply::strings() const {
  DBusMessageIter iter;
  if (!is("as") || !firstArgument(message_, iter)) return std::nullopt;
  return members(iter, DBUS_TYPE_STRING, [](DBusMessageIter& item) {
    const char* text = nullptr;
    dbus_message_iter_get_basic(&item, &text);
    return std::string(text != nullptr ? text : "");
  });
}

std::optional<std::vector<std::string>> DBusReply::paths() const {
  DBusMessageIter iter;
  if (!is("a(so)") || !firstArgument(message_, iter)) return std::nullopt;
  // The signature check has already fixed the members as (string, object path), so the name is
  // stepped over and the path read without further type checks.
  return members(iter, DBUS_TYPE_STRUCT, [](DBusMessageIter& item) {
    DBusMessageIter fields;
    dbus_message_iter_recurse(&item, &fields);
    dbus_message_iter_next(&fields);
    const char* path = nullptr;
    dbus_message_iter_get_basic(&fields, &path);
    return std::string(path != nullptr ? path : "");
  });
}

bool DBusReply::boxed(const std::function<void(DBusMessageIter& value)>& read) const {
  DBusMessageIter iter;
  if (!is("v") || !firstArgument(message_, iter)) return false;
  DBusMessageIter content;
  dbus_message_iter_recurse(&iter, &content);
  // `read` runs before this returns, and its iterator points into this reply's message, so it must
  // not be kept. The result is true whatever type the content has; checking that is up to `read`.
  read(content);
  return true;
}

namespace {

// The basic value of type `type` inside a "v" reply.
template <typename T>
std::optional<T> boxedBasic(const DBusReply& reply, int type) {
  std::optional<T> result;
  reply.boxed([&](DBusMessageIter& value) {
    if (dbus_message_iter_get_arg_type(&value) != type) return;
    if constexpr (std::is_same_v<T, std::string>) {
      const char* text = nullptr;
      dbus_message_iter_get_basic(&value, &text);
      result = std::string(text != nullptr ? text : "");
    } else {
      T number{};
      dbus_message_iter_get_basic(&value, &number);
      result = number;
    }
  });
  return result;
}

}  // namespace

std::optional<std::string> DBusReply::boxedString() const {
  return boxedBasic<std::string>(*this, DBUS_TYPE_STRING);
}

std::optional<double> DBusReply::boxedDouble() const {
  return boxedBasic<double>(*this, DBUS_TYPE_DOUBLE);
}

std::optional<std::int32_t> DBusReply::boxedInt32() const {
  return boxedBasic<dbus_int32_t>(*this, DBUS_TYPE_INT32);
}

std::optional<std::string> DBusReply::boxedPath() const {
  std::optional<std::string> result;
  boxed([&](DBusMessageIter& value) {
    if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRUCT) return;
    DBusMessageIter reference;
    dbus_message_iter_recurse(&value, &reference);
    dbus_message_iter_next(&reference);
    // A struct with a single field has no second one, which reads as DBUS_TYPE_INVALID and gives
    // none here.
    if (dbus_message_iter_get_arg_type(&reference) != DBUS_TYPE_OBJECT_PATH) return;
    const char* path = nullptr;
    dbus_message_iter_get_basic(&reference, &path);
    result = std::string(path != nullptr ? path : "");
  });
  return result;
}

DBusBatch::DBusBatch(const std::string& address) {
  DBusError error;
  dbus_error_init(&error);
  // A private connection is shared with no other user of libdbus in the process, which is what
  // allows this class to close it.
  connection_ = dbus_connection_open_private(address.c_str(), &error);
  if (connection_ == nullptr) {
    throw std::runtime_error("cannot connect to the accessibility bus: " + errorText(error));
  }
  // Keeps libdbus from ending the whole process when the bus goes away.
  dbus_connection_set_exit_on_disconnect(connection_, FALSE);
  if (!dbus_bus_register(connection_, &error)) {
    // The destructor does not run for a constructor that throws, so the connection is closed and
    // released here.
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    connection_ = nullptr;
    throw std::runtime_error("the accessibility bus refused a connection: " + errorText(error));
  }
}

std::unique_ptr<DBusBatch> DBusBatch::peer(const std::string& address) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
  if (connection == nullptr) {
    dbus_error_free(&error);
    return nullptr;
  }
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  // The constructor used here is private, out of reach of std::make_unique. It skips
  // dbus_bus_register(), as there is no bus at the other end to hand out a name.
  return std::unique_ptr<DBusBatch>(new DBusBatch(connection));
}

bool DBusBatch::connected() {
  std::lock_guard guard(lock_);
  // Late replies and signals are dropped here too, so that an idle connection keeps none.
  dbus_connection_read_write(connection_, 0);
  while (DBusMessage* message = dbus_connection_pop_message(connection_))
    dbus_message_unref(message);
  return dbus_connection_get_is_connected(connection_);
}

std::uint32_t DBusBatch::peerPid() {
  std::lock_guard guard(lock_);
  // From the socket itself: a client's D-Bus authentication learns nothing of the server.
  int fd = -1;
  if (!dbus_connection_get_unix_fd(connection_, &fd)) return 0;
  struct ucred peer {};
  socklen_t size = sizeof peer;
  // The kernel can report pid 0, for instance for a process outside this pid namespace; that
  // counts as unknown too.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) return 0;
  return static_cast<std::uint32_t>(peer.pid);
}

DBusBatch::~DBusBatch() {
  if (connection_ == nullptr) return;
  // libdbus requires a private connection to be closed before its last reference is dropped.
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

std::vector<DBusReply> DBusBatch::callAll(const std::vector<DBusCall>& calls, int timeoutMs,
                                          const std::atomic<bool>* stop,
                                          std::vector<std::size_t>* late, std::size_t partSize) {
  std::lock_guard guard(lock_);
  std::vector<DBusReply> replies(calls.size());
  // The serial of each call sent, to its place in the batch.
  std::unordered_map<dbus_uint32_t, std::size_t> waiting;
  waiting.reserve(calls.size());
  // In parts when asked, each sent once the one before is answered: see the header.
  if (partSize == 0) partSize = calls.size();
  std::size_t next = 0;
  auto sendPart = [&] {
    const std::size_t end = std::min(calls.size(), next + partSize);
    for (; next < end; ++next) {
      const DBusCall& call = calls[next];
      DBusMessage* message = dbus_message_new_method_call(
          call.destination.c_str(), call.path.c_str(), call.interface, call.method);
      // A call that cannot be built or sent never enters `waiting`: its reply stays empty and the
      // batch does not wait for it.
      if (message == nullptr) continue;
      // A destination that is not running then answers with an error instead of being started by
      // the bus.
      dbus_message_set_auto_start(message, FALSE);
      bool ok = true;
      for (const DBusCall::Argument& argument : call.arguments)
        ok = ok && append(message, argument);
      dbus_uint32_t serial = 0;
      if (ok && dbus_connection_send(connection_, message, &serial)) waiting.emplace(serial, next);
      // The connection holds its own reference to a queued message, so this one is released
      // whether or not the send worked.
      dbus_message_unref(message);
    }
  };
  // What the sending could not write yet goes out in the waits below, which are bounded: a
  // flush would wait without a limit for a peer that has stopped reading.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Draining comes before the stop and deadline checks, so replies that have already arrived
    // still count. Serials make the arrival order irrelevant: if places 0, 1 and 2 went out as
    // serials 7, 8 and 9, a reply to 9 goes to place 2 even when it comes first.
    while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
      const int type = dbus_message_get_type(message);
      auto found = (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR)
                       ? waiting.find(dbus_message_get_reply_serial(message))
                       : waiting.end();
      if (found == waiting.end()) {
        dbus_message_unref(message);  // a signal, or the reply to a batch that gave up
        continue;
      }
      if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        // The reply takes over the reference, so there is no unref on this path.
        replies[found->second] = DBusReply(message);
      } else {
        dbus_message_unref(message);
      }
      // An error counts as answered: its slot stays empty, but its place does not go to `late`,
      // which tells a refusal from silence.
      waiting.erase(found);
    }
    // Also true on the first pass, which is how the first part gets sent; an empty batch leaves
    // here at once.
    if (waiting.empty()) {
      if (next == calls.size()) break;
      sendPart();
      continue;
    }
    if (stop != nullptr && stop->load()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // In short slices when a stop may come, so that it is seen within a few milliseconds.
    const int slice = stop != nullptr
                          ? std::min<int>(static_cast<int>(left.count()) + 1, kStopSliceMs)
                          : static_cast<int>(left.count()) + 1;
    // This only moves bytes and dispatches nothing, so messages come out through the pop above.
    // False means the connection is lost, and the calls still waiting then count as late before
    // the time is up.
    if (!dbus_connection_read_write(connection_, slice)) break;
  }
  if (late != nullptr) {
    // Places are appended in the map's order, so `late` is not sorted, and what it held before
    // stays.
    for (const auto& [serial, index] : waiting) late->push_back(index);
    // Those never sent are as unanswered.
    for (; next < calls.size(); ++next) late->push_back(next);
  }
  return replies;
}

}  // namespace drivane::platform::atspi
