// A connection of its own to the session bus, for the compositor's D-Bus interfaces.
//
// mutter ties screen-cast and remote-desktop sessions to the connection that created them and
// ends them when it closes: a private connection (not GIO's shared one) makes their life this
// object's, and closing it at the end stops every session it made, however the program ends.
// The bus is found as GIO and libdbus find it and never started (no autolaunch).
//
// Thread safety: calls may come from any thread; a call blocks its caller for at most its
// limit. Signal handlers run on the connection's own thread (a GLib main loop this object runs),
// never inside call().
#pragma once

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/wayland/gio_handles.h"

namespace drivane::platform::wayland {

// What is left of the time until `deadline`, as the limit of the next call or wait: at least
// 1 ms, never zero or less.
inline std::chrono::milliseconds timeLeft(std::chrono::steady_clock::time_point deadline) {
  auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return std::max(rest, std::chrono::milliseconds(1));
}

class BusConnection {
 public:
  // Connects to the session bus; none (with the reason in `error`) when there is none.
  static std::unique_ptr<BusConnection> open(std::string& error);
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  // One method call. The reply, or none with the bus's error message in `error` (a D-Bus error
  // keeps its name: "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: ..."). `parameters`
  // may be floating; it is consumed.
  VariantPtr call(const char* destination, const char* path, const char* interface,
                  const char* method, GVariant* parameters, const GVariantType* replyType,
                  std::chrono::milliseconds limit, std::string& error);

  // One method call sent without waiting for its reply (none is asked for, and a failure is
  // not heard of). Calls on one connection reach the service in the order they were sent, so a
  // call() after some of these returns once the service has handled them all.
  void send(const char* destination, const char* path, const char* interface, const char* method,
            GVariant* parameters);

  using SignalHandler = std::function<void(GVariant* parameters)>;
  // A signal subscription, ended by destroying the handle (not from inside its handler): once
  // the destructor has returned, the handler is not running and will not run again. The
  // handler runs on the connection's thread with the signal's parameters.
  class Subscription {
   public:
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

   private:
    friend class BusConnection;
    Subscription(GDBusConnection* connection, guint id, std::future<void> released)
        : connection_(connection), id_(id), released_(std::move(released)) {}
    GDBusConnection* connection_;
    guint id_;
    // Ready once GIO has let go of the handler, on the connection's thread.
    std::future<void> released_;
  };
  // Signals of `interface`.`member` sent by `sender` from object `path`.
  std::unique_ptr<Subscription> subscribe(const char* sender, const char* path,
                                          const char* interface, const char* member,
                                          SignalHandler handler);

  GDBusConnection* get() const { return connection_.get(); }

 private:
  BusConnection(ConnectionPtr connection, GMainContext* context, GMainLoop* loop);

  ConnectionPtr connection_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace drivane::platform::wayland
