// The accessibility bus (AT-SPI over D-Bus), reached with GDBus: one connection, plain calls,
// signals, and batches that send many calls before collecting any reply, so that reading a
// hundred nodes costs about one round trip instead of a hundred. The largest batches (a window's
// details) go over a second connection through libdbus, on the calling thread, which costs far
// less CPU per call than GDBus's worker thread and per-reply dispatch, and straight to the
// application where it serves a socket of its own.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/atspi/dbus_batch.h"

namespace drivane::platform::atspi {

// An owned GVariant reference (floating references are sunk).
class Variant {
 public:
  Variant() = default;
  explicit Variant(GVariant* value)
      : value_(value != nullptr ? g_variant_ref_sink(value) : nullptr) {}
  ~Variant() { reset(); }
  Variant(const Variant& other) : value_(other.value_ ? g_variant_ref(other.value_) : nullptr) {}
  Variant& operator=(Variant other) {
    std::swap(value_, other.value_);
    return *this;
  }
  Variant(Variant&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }

  GVariant* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  // The n-th child of a tuple or array.
  Variant child(std::size_t index) const {
    return Variant(g_variant_get_child_value(value_, index));
  }
  std::size_t size() const { return value_ ? g_variant_n_children(value_) : 0; }
  // A variant-typed value unwrapped ("v" to its content); others unchanged.
  Variant unboxed() const;

 private:
  void reset() {
    if (value_ != nullptr) g_variant_unref(value_);
    value_ = nullptr;
  }
  GVariant* value_ = nullptr;
};

// One method call: destination (a unique bus name), object path, interface, method, arguments
// (a tuple, or null for none; a floating reference is taken over).
struct BusCall {
  std::string destination;
  std::string path;
  const char* interface = nullptr;
  const char* method = nullptr;
  GVariant* arguments = nullptr;
};

class AtspiBus {
 public:
  // Finds the accessibility bus of this session (the AT_SPI_BUS property of the X root window
  // when given, else the session bus's org.a11y.Bus), connects, and registers this process as
  // an event listener, which is what makes toolkit bridges export their whole interface (their
  // cache included). Then switches accessibility on as a screen reader does (the bus's
  // IsEnabled status), so that toolkits which read it when they start expose their trees; that
  // call never starts a service. Throws std::runtime_error with the reason when there is no bus
  // or registry.
  AtspiBus(const std::optional<std::string>& addressFromDisplay,
           const std::string& sessionBusAddress);
  ~AtspiBus();
  AtspiBus(const AtspiBus&) = delete;
  AtspiBus& operator=(const AtspiBus&) = delete;

  // Every request is bounded: an application that lets a call time out is silent for the rest
  // of the request (its further calls fail at once, unsent), so that a stopped or hung
  // application costs one timeout per request, not one per element; and a cancelled request
  // stops waiting within a few milliseconds, its calls failing from then on. The next request
  // asks every application again.

  // Starts a request: no application is silent, nothing is cancelled. On the worker thread.
  // `repaintAwaited`: a capture in this request will wait for an application's repaint after
  // an action; then batches go in parts, so that the application can repaint between them
  // rather than after the whole walk (at one round trip a part, which costs more than it gains
  // when no capture waits).
  void beginRequest(bool repaintAwaited = false);
  // Ends the waits of the running request: on any thread (the reader thread's cancel).
  void cancel();
  // Whether `destination` timed out in this request (or the request was cancelled).
  bool silent(const std::string& destination);

  // One call and its reply tuple; none on any error (no such object, no such method, timeout).
  Variant call(const BusCall& call, int timeoutMs = kTimeoutMs);
  // Sends every call, then collects every reply: one reply tuple (or none) per call, in order.
  std::vector<Variant> callAll(std::vector<BusCall> calls, int timeoutMs = kTimeoutMs);
  // The same over the second connection, or straight to the application where its bridge
  // serves a socket of its own (GTK's does), as libatspi reads applications: then no bus
  // daemon forwards each call and each reply. Its replies are not ordered with the signals of
  // the first connection: batches that must see the signals sent before their replies use
  // callAll().
  std::vector<DBusReply> batch(const std::vector<DBusCall>& calls, int timeoutMs = kTimeoutMs);
  // One call to the bus itself or to the registry over the second connection: as call() (not
  // ended by a cancel, a timeout noted), one round trip without GDBus's worker thread.
  DBusReply ask(const DBusCall& call, int timeoutMs = kTimeoutMs);
  // A property through org.freedesktop.DBus.Properties.Get, unwrapped.
  Variant property(const std::string& destination, const std::string& path, const char* interface,
                   const char* name);

  // Asks the registry to have applications send an event ("object:state-changed:focused").
  bool registerEvent(const char* event);
  // Calls `handler` with the sender, the object path and the arguments of every signal of this
  // interface and member that arrives from now on. Handlers run inside dispatchSignals() only,
  // on the thread that calls it.
  using SignalHandler =
      std::function<void(const char* sender, const char* path, GVariant* arguments)>;
  void subscribe(const char* interface, const char* member, SignalHandler handler);
  // Runs the handlers of every signal received so far.
  void dispatchSignals();

  // The address of the session bus as GIO and libdbus find it (DBUS_SESSION_BUS_ADDRESS, else
  // the "bus" socket of XDG_RUNTIME_DIR); none when there is neither, where both would fall back
  // to D-Bus autolaunch and leave a bus daemon and an accessibility bus running.
  static std::optional<std::string> sessionBusAddress(
      const std::map<std::string, std::string>& environment);
  // Why a desktop cannot start when there is none.
  static constexpr const char* kNoSessionBus =
      "there is no session bus (DBUS_SESSION_BUS_ADDRESS is not set and XDG_RUNTIME_DIR has no bus "
      "socket)";

  // Makes itself known to an application the first time it is met, the way assistive
  // technologies do: Chromium and Electron switch their accessibility on (within about 3 s) when
  // one reads the attributes of their application object. Sent without waiting for the answer.
  void greet(const std::string& busName);

  // The pid of a connection on the bus (0 when it is gone).
  std::int32_t pidOf(const std::string& busName);
  // Whether the bus and the registry answer now.
  bool reachable();

  // The longest wait for one application's answer.
  static constexpr int kTimeoutMs = 3000;

 private:
  // The running request's cancellable (replaced at each request), for GDBus's waits.
  GCancellable* currentCancellable();
  void noteTimeout(const std::string& destination);
  // The direct connection to an application, opened the first time; null where there is
  // none, or where the application did not answer in time in this request (asked again in
  // the next).
  std::shared_ptr<DBusBatch> directTo(const std::string& destination, int timeoutMs);

  std::unique_ptr<DBusBatch> batch_;
  std::mutex directLock_;
  // By bus name; null for an application that serves no socket of its own.
  std::map<std::string, std::shared_ptr<DBusBatch>> direct_;
  GDBusConnection* connection_ = nullptr;
  struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
  };
  std::mutex requestLock_;  // guards the three below
  std::unique_ptr<GCancellable, Unref> cancellable_{g_cancellable_new()};
  std::unordered_set<std::string> silent_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> inParts_{false};
  // Where received signals wait for dispatchSignals().
  GMainContext* signals_ = nullptr;
  std::vector<std::unique_ptr<SignalHandler>> handlers_;
  std::vector<guint> subscriptions_;
  std::mutex greetedLock_;
  std::set<std::string> greeted_;
};

}  // namespace drivane::platform::atspi
