#include "platform/atspi/atspi_bus.h"

#include <algorithm>
#include <stdexcept>

#include "platform/atspi/atspi_names.h"
#include "platform/atspi/private_bus.h"

namespace drivane::platform::atspi {
namespace {

// The calls of a batch sent at once while an application's repaint is awaited.
constexpr std::size_t kPartSize = 32;

std::string errorText(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown";
  if (error != nullptr) g_error_free(error);
  return text;
}

constexpr const char* kA11yBus = "org.a11y.Bus";
constexpr const char* kA11yBusPath = "/org/a11y/bus";

// What the session bus says the accessibility bus's address is. Asking may start the bus's
// launcher, as every toolkit's first question does.
std::string addressFromSessionBus(GDBusConnection* session) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(session, kA11yBus, kA11yBusPath, kA11yBus,
                                                "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr) throw std::runtime_error("no accessibility bus: " + errorText(error));
  const char* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  std::string result = address != nullptr ? address : "";
  g_variant_unref(reply);
  return result;
}

// Sets the bus's IsEnabled status, as a screen reader does when it starts; only the bus's
// launcher already running answers (nothing is started for it). ScreenReaderEnabled is left
// alone: the launcher stores it in the user's settings, where GNOME reads it as "start the
// screen reader" in this session and every later one.
void switchOnAccessibility(GDBusConnection* session) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      session, kA11yBus, kA11yBusPath, "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  if (reply != nullptr) g_variant_unref(reply);
}

// Collects the replies of one batch on a private main context.
struct Collector {
  std::vector<Variant> replies;
  std::vector<bool> timedOut;
  std::size_t pending = 0;
};

struct Slot {
  Collector* collector;
  std::size_t index;
};

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* slot = static_cast<Slot*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (error != nullptr) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      slot->collector->timedOut[slot->index] = true;
    g_error_free(error);
  }
  slot->collector->replies[slot->index] = Variant(reply);
  if (reply != nullptr) g_variant_unref(reply);  // Variant took its own reference
  --slot->collector->pending;
  delete slot;
}

// An application, as opposed to the bus itself or the registry (well-known names): what a
// cancel stops waiting for.
bool isApplication(const std::string& destination) {
  return !destination.empty() && destination[0] == ':';
}

}  // namespace

Variant Variant::unboxed() const {
  if (value_ != nullptr && g_variant_is_of_type(value_, G_VARIANT_TYPE_VARIANT)) {
    return Variant(g_variant_get_variant(value_));
  }
  return *this;
}

AtspiBus::AtspiBus(const std::optional<std::string>& addressFromDisplay,
                   const std::string& sessionBusAddress) {
  std::string reason;
  GDBusConnection* session = connectPrivately(sessionBusAddress, reason);
  if (session == nullptr) throw std::runtime_error("no session bus: " + reason);
  std::string address;
  try {
    address = addressFromDisplay && !addressFromDisplay->empty() ? *addressFromDisplay
                                                                 : addressFromSessionBus(session);
  } catch (...) {
    g_object_unref(session);
    throw;
  }
  switchOnAccessibility(session);
  g_dbus_connection_close_sync(session, nullptr, nullptr);
  g_object_unref(session);
  batch_ = std::make_unique<DBusBatch>(address);
  connection_ = connectPrivately(address, reason);
  if (connection_ == nullptr) {
    throw std::runtime_error("cannot connect to the accessibility bus: " + reason);
  }
  signals_ = g_main_context_new();
  // Toolkit bridges stay half asleep until some client listens for events; a listener makes
  // them export everything. The event chosen is rare, so that it costs the applications nothing.
  if (!registerEvent("object:state-changed:defunct")) {
    g_main_context_unref(signals_);
    signals_ = nullptr;
    g_object_unref(connection_);
    connection_ = nullptr;
    throw std::runtime_error("the accessibility registry does not answer");
  }
}

AtspiBus::~AtspiBus() {
  if (connection_ != nullptr) {
    for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_, id);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  if (signals_ != nullptr) {
    // Signals still waiting are dropped: their subscriptions are gone.
    while (g_main_context_iteration(signals_, FALSE)) {
    }
    g_main_context_unref(signals_);
  }
}

void AtspiBus::beginRequest(bool repaintAwaited) {
  inParts_ = repaintAwaited;
  {
    // Connections to applications that have ended go (their bus names are not used again).
    std::lock_guard guard(directLock_);
    std::erase_if(direct_, [](const auto& entry) {
      return entry.second != nullptr && !entry.second->connected();
    });
  }
  std::lock_guard guard(requestLock_);
  silent_.clear();
  cancelled_ = false;
  // Each request has a cancellable of its own: one cannot be reset while a late cancel of the
  // last request may still be cancelling it.
  cancellable_.reset(g_cancellable_new());
}

void AtspiBus::cancel() {
  GCancellable* cancellable = nullptr;
  {
    std::lock_guard guard(requestLock_);
    cancelled_ = true;
    cancellable = G_CANCELLABLE(g_object_ref(cancellable_.get()));
  }
  // Outside the lock: cancelling may run GLib's handlers for the calls it ends.
  g_cancellable_cancel(cancellable);
  g_object_unref(cancellable);
}

bool AtspiBus::silent(const std::string& destination) {
  std::lock_guard guard(requestLock_);
  return (cancelled_ && isApplication(destination)) || silent_.count(destination) != 0;
}

GCancellable* AtspiBus::currentCancellable() {
  std::lock_guard guard(requestLock_);
  return G_CANCELLABLE(g_object_ref(cancellable_.get()));
}

void AtspiBus::noteTimeout(const std::string& destination) {
  std::lock_guard guard(requestLock_);
  silent_.insert(destination);
}

bool AtspiBus::registerEvent(const char* event) {
  return static_cast<bool>(
      call({kRegistry, kRegistryPath, kRegistry, "RegisterEvent",
            g_variant_new("(s@ass)", event, g_variant_new_strv(nullptr, 0), "")}));
}

void AtspiBus::subscribe(const char* interface, const char* member, SignalHandler handler) {
  handlers_.push_back(std::make_unique<SignalHandler>(std::move(handler)));
  auto deliver = [](GDBusConnection*, const gchar* sender, const gchar* path, const gchar*,
                    const gchar*, GVariant* arguments, gpointer data) {
    (*static_cast<SignalHandler*>(data))(sender, path, arguments);
  };
  // Signals are delivered on the context that is the thread's default when subscribing.
  g_main_context_push_thread_default(signals_);
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(
      connection_, nullptr, interface, member, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, deliver,
      handlers_.back().get(), nullptr));
  g_main_context_pop_thread_default(signals_);
}

void AtspiBus::dispatchSignals() {
  while (g_main_context_iteration(signals_, FALSE)) {
  }
}

Variant AtspiBus::call(const BusCall& call, int timeoutMs) {
  if (silent(call.destination)) {
    if (call.arguments != nullptr) g_variant_unref(g_variant_ref_sink(call.arguments));
    return {};
  }
  GError* error = nullptr;
  GCancellable* cancellable = isApplication(call.destination) ? currentCancellable() : nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, call.destination.c_str(), call.path.c_str(), call.interface, call.method,
      call.arguments, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, cancellable, &error);
  if (cancellable != nullptr) g_object_unref(cancellable);
  if (error != nullptr) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) noteTimeout(call.destination);
    g_error_free(error);
  }
  Variant result(reply);
  if (reply != nullptr) g_variant_unref(reply);
  return result;
}

std::vector<Variant> AtspiBus::callAll(std::vector<BusCall> calls, int timeoutMs) {
  Collector collector;
  collector.replies.resize(calls.size());
  collector.timedOut.resize(calls.size());
  if (calls.empty()) return std::move(collector.replies);
  GCancellable* cancellable = currentCancellable();
  // The replies are dispatched on a context of this call alone, so batches on different
  // threads never see each other's replies.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const BusCall& c = calls[i];
    if (silent(c.destination)) {
      if (c.arguments != nullptr) g_variant_unref(g_variant_ref_sink(c.arguments));
      continue;
    }
    ++collector.pending;
    g_dbus_connection_call(connection_, c.destination.c_str(), c.path.c_str(), c.interface,
                           c.method, c.arguments, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           timeoutMs, isApplication(c.destination) ? cancellable : nullptr, onReply,
                           new Slot{&collector, i});
  }
  while (collector.pending > 0) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(cancellable);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (collector.timedOut[i]) noteTimeout(calls[i].destination);
  }
  return std::move(collector.replies);
}

std::vector<DBusReply> AtspiBus::batch(const std::vector<DBusCall>& calls, int timeoutMs) {
  // Calls to silent applications are not sent; the rest wait until the timeout or a cancel.
  // (A batch usually goes to one application: each destination is looked up once in a row.)
  std::vector<bool> skipped(calls.size());
  bool anySkipped = false;
  const std::string* last = nullptr;
  bool lastSilent = false;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (last == nullptr || *last != calls[i].destination) {
      last = &calls[i].destination;
      lastSilent = silent(*last);
    }
    skipped[i] = lastSilent;
    anySkipped = anySkipped || lastSilent;
  }
  std::vector<DBusCall> kept;
  std::vector<std::size_t> places;
  if (anySkipped) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (skipped[i]) continue;
      kept.push_back(calls[i]);
      places.push_back(i);
    }
  }
  const std::vector<DBusCall>& sent = anySkipped ? kept : calls;
  // Straight to the application when the whole batch goes to one that serves a socket.
  std::shared_ptr<DBusBatch> direct;
  if (!sent.empty() && isApplication(sent.front().destination) &&
      std::all_of(sent.begin(), sent.end(), [&](const DBusCall& call) {
        return call.destination == sent.front().destination;
      })) {
    direct = directTo(sent.front().destination, timeoutMs);
    if (silent(sent.front().destination)) return std::vector<DBusReply>(calls.size());
  }
  DBusBatch& via = direct ? *direct : *batch_;
  std::vector<std::size_t> late;
  std::vector<DBusReply> answered =
      sent.empty() ? std::vector<DBusReply>()
                   : via.callAll(sent, timeoutMs, &cancelled_, &late, inParts_ ? kPartSize : 0);
  if (direct && !late.empty() && !direct->connected()) {
    // The application closed its socket (it may have ended): asked over the bus again.
    {
      std::lock_guard guard(directLock_);
      direct_.erase(sent.front().destination);
    }
    late.clear();
    answered = batch_->callAll(sent, timeoutMs, &cancelled_, &late, inParts_ ? kPartSize : 0);
  }
  // Late calls of a cancelled request are not a timeout of their application.
  if (!cancelled_) {
    for (std::size_t index : late) noteTimeout(sent[index].destination);
  }
  if (!anySkipped) return answered;
  std::vector<DBusReply> replies(calls.size());
  for (std::size_t i = 0; i < answered.size(); ++i) replies[places[i]] = std::move(answered[i]);
  return replies;
}

DBusReply AtspiBus::ask(const DBusCall& call, int timeoutMs) {
  if (silent(call.destination)) return {};
  std::vector<std::size_t> late;
  std::vector<DBusReply> replies = batch_->callAll({call}, timeoutMs, nullptr, &late);
  if (!late.empty()) noteTimeout(call.destination);
  return std::move(replies.front());
}

std::shared_ptr<DBusBatch> AtspiBus::directTo(const std::string& destination, int timeoutMs) {
  {
    std::lock_guard guard(directLock_);
    auto known = direct_.find(destination);
    if (known != direct_.end()) return known->second;
  }
  // The socket the application's bridge serves, and the process that owns the bus name, in
  // one round trip.
  std::vector<std::size_t> late;
  std::vector<DBusReply> replies =
      batch_->callAll({{destination, kRootPath, kApplication, "GetApplicationBusAddress", {}},
                       {"org.freedesktop.DBus",
                        "/org/freedesktop/DBus",
                        "org.freedesktop.DBus",
                        "GetConnectionUnixProcessID",
                        {destination}}},
                      timeoutMs, &cancelled_, &late);
  if (!late.empty()) {
    if (!cancelled_ && std::find(late.begin(), late.end(), 0) != late.end())
      noteTimeout(destination);
    return nullptr;
  }
  const std::optional<std::string> address = replies[0].string();
  const std::optional<std::uint32_t> owner = replies[1].uint32();
  std::shared_ptr<DBusBatch> direct;
  // Only a local socket: an address may also name a program to run or a network host.
  const bool local =
      address && (address->starts_with("unix:path=") || address->starts_with("unix:abstract=")) &&
      address->find(';') == std::string::npos;
  if (local && owner && *owner != 0) {
    direct = DBusBatch::peer(*address);
    if (direct) {
      // The first call authenticates; the socket must be the application's own.
      late.clear();
      std::vector<DBusReply> ping =
          direct->callAll({{destination, "/", "org.freedesktop.DBus.Peer", "Ping", {}}}, timeoutMs,
                          &cancelled_, &late);
      // No answer while the socket stays open: the application does not answer in this
      // request. A socket that closes (a refused connection) means none for this application.
      if (!late.empty() && direct->connected()) {
        if (!cancelled_) noteTimeout(destination);
        return nullptr;
      }
      if (!ping[0].get() || direct->peerPid() != *owner) direct.reset();
    }
  }
  std::lock_guard guard(directLock_);
  return direct_.try_emplace(destination, std::move(direct)).first->second;
}

Variant AtspiBus::property(const std::string& destination, const std::string& path,
                           const char* interface, const char* name) {
  Variant reply = call({destination, path, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", interface, name)});
  if (!reply) return {};
  return reply.child(0).unboxed();
}

std::optional<std::string> AtspiBus::sessionBusAddress(
    const std::map<std::string, std::string>& environment) {
  auto variable = environment.find("DBUS_SESSION_BUS_ADDRESS");
  if (variable != environment.end() && !variable->second.empty()) return variable->second;
  auto runtime = environment.find("XDG_RUNTIME_DIR");
  if (runtime == environment.end() || runtime->second.empty()) return std::nullopt;
  std::string socket = runtime->second + "/bus";
  if (!g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return std::nullopt;
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

void AtspiBus::greet(const std::string& busName) {
  {
    std::lock_guard guard(greetedLock_);
    if (!greeted_.insert(busName).second) return;
  }
  // No callback: the answer is not waited for, and nothing is left to dispatch.
  g_dbus_connection_call(connection_, busName.c_str(), kRootPath, kAccessible, "GetAttributes",
                         nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr,
                         nullptr, nullptr);
}

std::int32_t AtspiBus::pidOf(const std::string& busName) {
  Variant reply = call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "GetConnectionUnixProcessID", g_variant_new("(s)", busName.c_str())});
  if (!reply) return 0;
  return static_cast<std::int32_t>(g_variant_get_uint32(reply.child(0).get()));
}

bool AtspiBus::reachable() {
  if (connection_ == nullptr || g_dbus_connection_is_closed(connection_)) return false;
  return ask({"org.freedesktop.DBus",
              "/org/freedesktop/DBus",
              "org.freedesktop.DBus",
              "NameHasOwner",
              {std::string(kRegistry)}},
             1000)
      .boolean()
      .value_or(false);
}

}  // namespace drivane::platform::atspi
