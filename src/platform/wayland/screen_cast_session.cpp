/*
 * Drives one compositor screen cast over D-Bus: recordWindow() creates the session and its stream,
 * start() or awaitNode() then blocks until the stream's node is known, and the destructor stops
 * what was created. Two signal handlers feed the waiting side: they set node_ or closed_ under
 * lock_ and wake changed_. The handlers hold a bare pointer to the object, so the subscriptions
 * must end before its members do.
 */
#include "platform/wayland/screen_cast_session.h"

namespace drivane::platform::wayland {
namespace {

constexpr const char* kService = "org.gnome.Mutter.ScreenCast";
constexpr const char* kSessionInterface = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* kStreamInterface = "org.gnome.Mutter.ScreenCast.Stream";
// How long the destructor's Stop may take: the session ends with the connection anyway.
constexpr std::chrono::milliseconds kStopLimit{1000};
// mutter's cursor modes: 0 hidden, 1 embedded, 2 as metadata.
constexpr guint32 kCursorHidden = 0;

}  // namespace

std::unique_ptr<ScreenCastSession> ScreenCastSession::recordWindow(
    BusConnection& bus, std::uint64_t windowId, const std::string& remoteDesktopSessionId,
    std::chrono::milliseconds limit, std::string& error) {
  // One deadline covers both calls: with a limit of 5000 ms and 1200 ms spent in CreateSession,
  // RecordWindow has about 3800 ms.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The object exists before the first call, so each early return below destroys it, and the
  // destructor stops a session that mutter had already created.
  std::unique_ptr<ScreenCastSession> session(new ScreenCastSession(bus, windowId));

  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  if (!remoteDesktopSessionId.empty()) {
    g_variant_builder_add(&properties, "{sv}", "remote-desktop-session-id",
                          g_variant_new_string(remoteDesktopSessionId.c_str()));
  }
  VariantPtr created = bus.call(kService, "/org/gnome/Mutter/ScreenCast", kService, "CreateSession",
                                g_variant_new("(a{sv})", &properties), G_VARIANT_TYPE("(o)"),
                                timeLeft(deadline), error);
  if (!created) {
    error = "the compositor's screen cast did not create a session: " + error;
    return nullptr;
  }
  const char* path = nullptr;
  // The & makes path point into the reply, so the text is copied while the reply is still held.
  g_variant_get(created.get(), "(&o)", &path);
  session->sessionPath_ = path;

  // The handlers keep this plain pointer: handing the unique_ptr to the caller moves ownership but
  // not the object's address.
  ScreenCastSession* self = session.get();
  session->sessionClosed_ = bus.subscribe(kService, session->sessionPath_.c_str(),
                                          kSessionInterface, "Closed", [self](GVariant*) {
                                            {
                                              // Set under the lock, so that awaitNode() cannot
                                              // miss the change between testing its condition and
                                              // going to sleep.
                                              std::lock_guard guard(self->lock_);
                                              self->closed_ = true;
                                            }
                                            self->changed_.notify_all();
                                          });

  GVariantBuilder record;
  g_variant_builder_init(&record, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&record, "{sv}", "window-id", g_variant_new_uint64(windowId));
  g_variant_builder_add(&record, "{sv}", "cursor-mode", g_variant_new_uint32(kCursorHidden));
  VariantPtr recorded =
      bus.call(kService, session->sessionPath_.c_str(), kSessionInterface, "RecordWindow",
               g_variant_new("(a{sv})", &record), G_VARIANT_TYPE("(o)"), timeLeft(deadline), error);
  if (!recorded) {
    error = "the compositor does not record window " + std::to_string(windowId) + ": " + error;
    return nullptr;
  }
  g_variant_get(recorded.get(), "(&o)", &path);
  session->streamPath_ = path;
  // Subscribed before the session starts: the signal comes once, soon after Start.
  session->streamAdded_ = bus.subscribe(kService, session->streamPath_.c_str(), kStreamInterface,
                                        "PipeWireStreamAdded", [self](GVariant* parameters) {
                                          guint32 node = 0;
                                          g_variant_get(parameters, "(u)", &node);
                                          {
                                            std::lock_guard guard(self->lock_);
                                            self->node_ = node;
                                          }
                                          self->changed_.notify_all();
                                        });
  return session;
}

ScreenCastSession::~ScreenCastSession() {
  // No more signals for this object: its subscriptions end before it does.
  streamAdded_.reset();
  sessionClosed_.reset();
  // An empty path means that CreateSession did not succeed, so there is nothing to stop.
  if (sessionPath_.empty() || closed()) return;
  std::string ignored;
  bus_.call(kService, sessionPath_.c_str(), kSessionInterface, "Stop", nullptr, nullptr, kStopLimit,
            ignored);
}

bool ScreenCastSession::start(std::chrono::milliseconds limit, std::string& error) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  VariantPtr started = bus_.call(kService, sessionPath_.c_str(), kSessionInterface, "Start",
                                 nullptr, nullptr, limit, error);
  if (!started) {
    error = "the compositor's screen cast did not start: " + error;
    return false;
  }
  // The node may have been announced while Start was still being answered; awaitNode() tests for
  // it before it sleeps.
  return awaitNode(timeLeft(deadline), error);
}

bool ScreenCastSession::awaitNode(std::chrono::milliseconds limit, std::string& error) {
  std::unique_lock guard(lock_);
  // Wakes for a node or a close, whichever comes first; a spurious wake-up goes back to sleep.
  // False means that neither came in time.
  if (!changed_.wait_for(guard, limit, [this] { return node_.has_value() || closed_; })) {
    error = "the compositor's screen cast gave no stream within " + std::to_string(limit.count()) +
            " ms";
    return false;
  }
  // A node wins over a close: with both set the call succeeds, and closed() is what tells the
  // caller that the session has ended.
  if (!node_) {
    error = "the compositor closed the screen cast of window " + std::to_string(windowId_);
    return false;
  }
  return true;
}

std::optional<std::uint32_t> ScreenCastSession::nodeId() const {
  std::lock_guard guard(lock_);
  return node_;
}

bool ScreenCastSession::closed() const {
  std::lock_guard guard(lock_);
  return closed_;
}

}  // namespace drivane::platform::wayland
