/*
 * Answers the core's questions about windows, screens, lock and version from the shell's window
 * list and from blocking D-Bus calls, and takes pictures of windows in the background. A D-Bus
 * query that fails falls back to a plain default (unlocked, awake, no monitors, default version),
 * while an unreadable window list is reported as such. A capture looks its window up on the
 * calling thread, then posts a task to captures_, where WindowCapture does the slow part and the
 * completion runs.
 */
#include "platform/wayland/shell_window_server.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "platform/atspi/monitor.h"
#include "platform/atspi/private_bus.h"

namespace drivane::platform::wayland {
namespace {

// The window levels the core knows from the Mac, as on X11.
constexpr std::int64_t kNormalLevel = 0;
constexpr std::int64_t kFloatingLevel = 3;
constexpr std::int64_t kDockLevel = 20;
constexpr std::int64_t kPopUpMenuLevel = 101;
constexpr int kCallTimeoutMs = 2000;

// Matches the type by its exact text, and a type not listed counts as a normal window: "tooltip"
// gives 101, "dock" 20, "toolbar" 3 and "dialog" 0.
std::int64_t levelOf(const std::string& type) {
  static const char* const popups[] = {"menu",    "dropdown-menu",  "popup-menu",
                                       "tooltip", "combo",          "notification",
                                       "dnd",     "override-other", "splashscreen"};
  for (const char* popup : popups) {
    if (type == popup) return kPopUpMenuLevel;
  }
  if (type == "dock") return kDockLevel;
  if (type == "utility" || type == "toolbar") return kFloatingLevel;
  return kNormalLevel;
}

// The kernel keeps at most 15 characters of a name here, so long ones arrive cut. If the process
// has already gone, the read fails and the name stays empty.
std::string processName(std::int32_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

ShellWindowServer::ShellWindowServer(ShellWindows& windows, ActionMoment& actions,
                                     const std::string& sessionBusAddress,
                                     std::unique_ptr<WindowCapture> capture,
                                     std::string captureError)
    : windows_(windows),
      actions_(actions),
      capture_(std::move(capture)),
      captureError_(std::move(captureError)) {
  std::string reason;
  bus_.reset(atspi::connectPrivately(sessionBusAddress, reason));
  // Failing here means that no object exists without a connection, so the methods below use bus_
  // without testing it.
  if (bus_ == nullptr) throw std::runtime_error("no session bus: " + reason);
}

ShellWindowServer::~ShellWindowServer() = default;

void ShellWindowServer::CloseBus::operator()(GDBusConnection* bus) const {
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

// The caller owns the reply and must unref it; floating arguments are taken over by the call. Null
// stands for every failure alike, including a timeout and a reply that does not match replyType,
// so callers can unpack a reply by its signature without checking it. No service is launched just
// to be asked.
GVariant* ShellWindowServer::call(const char* name, const char* path, const char* interface,
                                  const char* method, GVariant* arguments, const char* replyType) {
  return g_dbus_connection_call_sync(bus_.get(), name, path, interface, method, arguments,
                                     replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                                     nullptr);
}

// Unpacking "(v)" gives a new reference to the inner value, so the reply can be released first and
// the caller unrefs only the value. Its type is the service's choice: callers test it before
// reading.
GVariant* ShellWindowServer::property(const char* name, const char* path, const char* interface,
                                      const char* property) {
  GVariant* reply = call(name, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface, property), "(v)");
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

std::optional<std::vector<WindowInfo>> ShellWindowServer::onScreenWindows() {
  std::optional<std::vector<ShellWindow>> all = windows_.windows();
  // No list is not an empty list: nullopt says that the shell could not be asked.
  if (!all) return std::nullopt;
  std::vector<WindowInfo> list;
  for (const ShellWindow& window : *all) {
    // Desktop windows are the desktop, not windows on it.
    if (window.minimized || window.type == "desktop") continue;
    WindowInfo info;
    info.number = window.number;
    // ShellWindows turns negative process ids into 0, so 0 means that the owner is unknown and the
    // owner fields stay unset.
    if (window.pid > 0) {
      info.ownerPid = window.pid;
      info.ownerName = processName(window.pid);
    }
    info.name = window.title;
    info.layer = Value(Number::integer(levelOf(window.type)));
    info.alpha = Value(Number::real(1.0));
    info.bounds = window.frame;
    list.push_back(std::move(info));
  }
  return list;
}

std::optional<Value> ShellWindowServer::sessionDictionary() {
  // The shell's lock screen is its screen saver.
  bool locked = false;
  // Without an answer the session counts as unlocked, and the dictionary is still returned.
  if (GVariant* reply = call("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
                             "org.gnome.ScreenSaver", "GetActive", nullptr, "(b)")) {
    gboolean active = FALSE;
    g_variant_get(reply, "(b)", &active);
    locked = active;
    g_variant_unref(reply);
  }
  std::optional<Value> out(std::in_place, Dictionary{});
  auto& session = std::get<Dictionary>(out->data);
  session.emplace("CGSSessionScreenIsLocked", Number::boolean(locked));
  session.emplace("kCGSSessionOnConsoleKey", Number::boolean(true));
  return out;
}

bool ShellWindowServer::mainDisplayAsleep() {
  // DisplayConfig's power saving mode: 0 on, 1 standby, 2 suspend, 3 off.
  GVariant* mode = property("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                            "org.gnome.Mutter.DisplayConfig", "PowerSaveMode");
  if (mode == nullptr) return false;
  // Modes 1 to 3 count alike as asleep. A value of another type counts as awake, as does a failed
  // read above.
  bool asleep = g_variant_is_of_type(mode, G_VARIANT_TYPE_INT32) && g_variant_get_int32(mode) != 0;
  g_variant_unref(mode);
  return asleep;
}

std::vector<Screen> ShellWindowServer::screens() {
  // The logical monitors of DisplayConfig's current state: their place in logical pixels, their
  // scale, and the current mode of their first monitor for their size.
  GVariant* state = call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                         "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr,
                         "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})");
  std::vector<atspi::Monitor> found;
  if (state != nullptr) {
    GVariant* monitors = g_variant_get_child_value(state, 1);
    GVariant* logicals = g_variant_get_child_value(state, 2);
    // Finds the monitor by comparing all four strings of its spec, and leaves width and height
    // untouched when no monitor matches or none of its modes is current. Each child value fetched
    // is a new reference, hence the unref for every one.
    auto modeSize = [&](GVariant* spec, int& width, int& height) {
      // The monitor of `spec` (connector, vendor, product, serial) and its current mode.
      const std::size_t count = g_variant_n_children(monitors);
      for (std::size_t i = 0; i < count; ++i) {
        GVariant* monitor = g_variant_get_child_value(monitors, i);
        GVariant* ownSpec = g_variant_get_child_value(monitor, 0);
        const bool same = g_variant_equal(ownSpec, spec);
        g_variant_unref(ownSpec);
        if (same) {
          GVariant* modes = g_variant_get_child_value(monitor, 1);
          const std::size_t modeCount = g_variant_n_children(modes);
          for (std::size_t m = 0; m < modeCount; ++m) {
            GVariant* mode = g_variant_get_child_value(modes, m);
            GVariant* props = g_variant_get_child_value(mode, 6);
            // The lookup writes nothing when the key is absent, so this must start as FALSE for
            // each mode.
            gboolean current = FALSE;
            g_variant_lookup(props, "is-current", "b", &current);
            if (current) {
              gint32 w = 0, h = 0;
              g_variant_get_child(mode, 1, "i", &w);
              g_variant_get_child(mode, 2, "i", &h);
              width = w;
              height = h;
            }
            g_variant_unref(props);
            g_variant_unref(mode);
          }
          g_variant_unref(modes);
        }
        g_variant_unref(monitor);
      }
    };
    const std::size_t count = g_variant_n_children(logicals);
    for (std::size_t i = 0; i < count; ++i) {
      GVariant* entry = g_variant_get_child_value(logicals, i);
      gint32 x = 0, y = 0;
      gdouble scale = 1.0;
      gboolean primary = FALSE;
      g_variant_get_child(entry, 0, "i", &x);
      g_variant_get_child(entry, 1, "i", &y);
      g_variant_get_child(entry, 2, "d", &scale);
      g_variant_get_child(entry, 4, "b", &primary);
      GVariant* specs = g_variant_get_child_value(entry, 5);
      // Stays 0 by 0 when the logical monitor lists no monitor or its mode is not found; the
      // screen is still added.
      int width = 0, height = 0;
      if (g_variant_n_children(specs) > 0) {
        GVariant* spec = g_variant_get_child_value(specs, 0);
        modeSize(spec, width, height);
        g_variant_unref(spec);
      }
      g_variant_unref(specs);
      g_variant_unref(entry);
      // The size is divided by the scale below, so zero or less is replaced first.
      if (scale <= 0) scale = 1.0;
      atspi::Monitor monitor;
      monitor.backingScale = scale;
      // The mode's size is in device pixels and the position is already logical, so only the size
      // is divided: a 3840x2160 mode at scale 2 gives a 1920x1080 frame.
      monitor.frame =
          Rect{{static_cast<double>(x), static_cast<double>(y)}, {width / scale, height / scale}};
      monitor.primary = primary != FALSE;
      found.push_back(monitor);
    }
    g_variant_unref(logicals);
    g_variant_unref(monitors);
    g_variant_unref(state);
  }
  return atspi::screensOf(std::move(found));
}

SystemVersion ShellWindowServer::systemVersion() {
  SystemVersion version;
  GVariant* text =
      property("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "ShellVersion");
  if (text == nullptr) return version;
  if (g_variant_is_of_type(text, G_VARIANT_TYPE_STRING)) {
    // Parts that do not parse keep their defaults: "43.9" sets major and minor only, and "44.beta"
    // sets major only.
    std::sscanf(g_variant_get_string(text, nullptr), "%d.%d.%d", &version.major, &version.minor,
                &version.patch);
  }
  g_variant_unref(text);
  return version;
}

bool ShellWindowServer::screenCaptureAllowed() {
  // mutter's screen casts answer any client of the session.
  return capture_ != nullptr;
}

// Offers every window of the list, including the minimized and desktop ones that onScreenWindows()
// leaves out. The completion runs before this returns.
void ShellWindowServer::requestShareableContent(ContentCompletion completion) {
  std::optional<std::vector<ShellWindow>> all = windows_.windows();
  if (!all) {
    completion(std::nullopt, PlatformError{"org.drivane.Windows", 1, kShellWindowsAdvice});
    return;
  }
  std::vector<std::uint32_t> ids;
  for (const ShellWindow& window : *all) ids.push_back(window.number);
  completion(std::move(ids), std::nullopt);
}

void ShellWindowServer::captureWindow(std::uint32_t windowId, int width, int height,
                                      CaptureCompletion completion) {
  // The window's own pixels, its frame cut from its surface; the core scales them to the size
  // it asked for.
  (void)width;
  (void)height;
  // This failure and the next complete on the calling thread before the method returns; a posted
  // capture completes on the worker's thread.
  if (!capture_) {
    completion(nullptr, PlatformError{WindowCapture::kErrorDomain, WindowCapture::kNoSession,
                                      captureError_});
    return;
  }
  std::optional<ShellWindow> window = windows_.window(windowId);
  if (!window) {
    completion(nullptr, PlatformError{WindowCapture::kErrorDomain, WindowCapture::kNoSession,
                                      "the window is gone"});
    return;
  }
  // The frame's place inside the buffer, as the difference of their origins: a frame at (100, 80)
  // in a buffer at (74, 57) starts at (26, 23). The size is the frame's own.
  const WindowCapture::Area area{static_cast<int>(window->frame.origin.x - window->buffer.origin.x),
                                 static_cast<int>(window->frame.origin.y - window->buffer.origin.y),
                                 static_cast<int>(window->frame.size.width),
                                 static_cast<int>(window->frame.size.height)};
  // The task carries the compositor's 64-bit id and the area by value, so it does not consult the
  // window list again when its turn comes.
  auto task = [this, id = window->id, area, completion = std::move(completion)] {
    // Right after an action, a frame drawn since, for what is left of the wait (the newest
    // frame when the window drew nothing new); then anything, within the core's own wait.
    if (std::optional<ActionMoment::Clock::time_point> action = actions_.within(kRepaintWait)) {
      // For an action 100 ms ago, 150 ms of the 250 are left. The time can run out between the
      // test and this subtraction, so the wait is raised to at least 1 ms below.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *action + kRepaintWait - ActionMoment::Clock::now());
      WindowCapture::Result result =
          capture_->capture(id, area, std::max(left, std::chrono::milliseconds(1)), *action);
      // The first attempt's error is dropped, since the capture below tries again without asking
      // for a frame newer than the action.
      if (result.image) {
        completion(std::move(result.image), std::nullopt);
        return;
      }
    }
    WindowCapture::Result result = capture_->capture(id, area, std::chrono::seconds(7));
    completion(std::move(result.image), std::move(result.error));
  };
  captures_.post(std::move(task));
}

}  // namespace drivane::platform::wayland
