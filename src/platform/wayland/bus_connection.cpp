#include "platform/wayland/bus_connection.h"

#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <utility>

#include "platform/atspi/private_bus.h"

namespace drivane::platform::wayland {
namespace {

// Where the session bus is, as GIO and libdbus look for it, without their fallback of starting
// one (which would outlive this program).
std::string sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      address != nullptr && *address != '\0') {
    return address;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return "";
  const std::string socket = std::string(runtime) + "/bus";
  struct stat info {};
  if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return "";
  return "unix:path=" + socket;
}

// How long a subscription's end waits for GIO to let go of its handler: the connection's thread
// does so at its next turn.
constexpr std::chrono::seconds kReleaseLimit{2};

struct Handler {
  BusConnection::SignalHandler handler;
  std::promise<void> released;
};

void deliver(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
             GVariant* parameters, gpointer data) {
  static_cast<Handler*>(data)->handler(parameters);
}

void freeHandler(gpointer data) {
  auto* handler = static_cast<Handler*>(data);
  std::promise<void> released = std::move(handler->released);
  delete handler;
  released.set_value();
}

}  // namespace

std::unique_ptr<BusConnection> BusConnection::open(std::string& error) {
  const std::string address = sessionBusAddress();
  if (address.empty()) {
    error =
        "no session bus (DBUS_SESSION_BUS_ADDRESS is unset and $XDG_RUNTIME_DIR/bus is missing)";
    return nullptr;
  }
  std::string reason;
  GDBusConnection* connection = atspi::connectPrivately(address, reason);
  if (connection == nullptr) {
    error = "cannot connect to the session bus: " + reason;
    return nullptr;
  }
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  return std::unique_ptr<BusConnection>(
      new BusConnection(ConnectionPtr(connection), context, loop));
}

BusConnection::BusConnection(ConnectionPtr connection, GMainContext* context, GMainLoop* loop)
    : connection_(std::move(connection)), context_(context), loop_(loop) {
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

BusConnection::~BusConnection() {
  // Closing ends every session the compositor tied to this connection.
  g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
  // Quit from inside the loop: a quit that came before the loop had started running would be
  // lost.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_, nullptr);
  g_source_attach(quit, context_);
  g_source_unref(quit);
  thread_.join();
  connection_.reset();
  // Signals still queued for the loop are dropped with it (their handlers freed).
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

VariantPtr BusConnection::call(const char* destination, const char* path, const char* interface,
                               const char* method, GVariant* parameters,
                               const GVariantType* replyType, std::chrono::milliseconds limit,
                               std::string& error) {
  GError* failure = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection_.get(), destination, path, interface, method, parameters, replyType,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(limit.count()), nullptr, &failure);
  ErrorPtr owned(failure);
  if (reply == nullptr) {
    error = messageOf(failure);
    if (error.empty()) error = std::string("no reply to ") + method;
  }
  return VariantPtr(reply);
}

void BusConnection::send(const char* destination, const char* path, const char* interface,
                         const char* method, GVariant* parameters) {
  // Without a callback GIO marks the call as expecting no reply.
  g_dbus_connection_call(connection_.get(), destination, path, interface, method, parameters,
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

BusConnection::Subscription::~Subscription() {
  g_dbus_connection_signal_unsubscribe(connection_, id_);
  // A handler that was running on the connection's thread has returned once GIO frees it.
  released_.wait_for(kReleaseLimit);
}

std::unique_ptr<BusConnection::Subscription> BusConnection::subscribe(const char* sender,
                                                                      const char* path,
                                                                      const char* interface,
                                                                      const char* member,
                                                                      SignalHandler handler) {
  // Handlers run in the main context that was the thread's default when subscribing: the
  // subscription is made on the connection's own thread, which owns that context.
  auto* owned = new Handler{std::move(handler), {}};
  std::future<void> released = owned->released.get_future();
  struct Request {
    GDBusConnection* connection;
    const char* sender;
    const char* path;
    const char* interface;
    const char* member;
    Handler* handler;
    std::promise<guint> id;
  } request{connection_.get(), sender, path, interface, member, owned, {}};
  std::future<guint> subscribed = request.id.get_future();
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Request*>(data);
        r->id.set_value(g_dbus_connection_signal_subscribe(
            r->connection, r->sender, r->interface, r->member, r->path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, deliver, r->handler, freeHandler));
        return G_SOURCE_REMOVE;
      },
      &request, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
  const guint id = subscribed.get();
  return std::unique_ptr<Subscription>(
      new Subscription(connection_.get(), id, std::move(released)));
}

}  // namespace drivane::platform::wayland
