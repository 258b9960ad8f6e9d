#include "platform/x11/x11_window_server.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/atspi/monitor.h"

namespace drivane::platform::x11 {
namespace {

// Goes with X protocol error codes such as BadWindow and BadMatch in the errors that capture()
// reports.
constexpr const char* kErrorDomain = "org.x.X11";
// The X server repaints redirected windows after redirection starts; captures wait for that.
constexpr auto kFirstRepaint = std::chrono::milliseconds(400);

// macOS window levels, for the kinds of X windows that float above normal ones.
constexpr std::int64_t kNormalLevel = 0;
constexpr std::int64_t kFloatingLevel = 3;
constexpr std::int64_t kDockLevel = 20;
constexpr std::int64_t kPopUpMenuLevel = 101;

// An empty `names` gives false, so a managed window that declares no type or state ends up at the
// normal level.
bool hasAny(const std::vector<std::string>& names, std::initializer_list<const char*> wanted) {
  for (const char* name : wanted) {
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  }
  return false;
}

// The kernel keeps at most 15 characters in comm. If the process is gone the file does not open,
// the read fails and the name stays empty.
std::string processName(std::int32_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The system bus and logind are looked for again this long after they were missing, rather
// than at every request.
constexpr auto kLoginRetry = std::chrono::seconds(10);

// XDestroyImage frees the pixel data along with the structure, which a plain delete would not do.
struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// Scales one colour field of a pixel to 0..255; the mask's bits must be contiguous. With mask
// 0xF800 the shift is 11 and max is 31, so a field of 31 gives 255 and one of 16 gives 16 * 255 /
// 31 = 131.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  // Without this return the loop below would find no set bit to stop at.
  if (mask == 0) return 0;
  int shift = 0;
  while ((mask >> shift & 1UL) == 0) ++shift;
  unsigned long value = (pixel & mask) >> shift;
  unsigned long max = mask >> shift;
  return static_cast<std::uint8_t>(max == 255 ? value : value * 255 / max);
}

}  // namespace

X11WindowServer::X11WindowServer(XDisplay& display, X11Windows& windows, bool sharedMemory,
                                 RepaintWatch* repaints)
    : x_(display), windows_(windows), repaints_(repaints), shared_(display, sharedMemory) {
  std::lock_guard guard(x_.lock());
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 2;
  if (XCompositeQueryExtension(x_.get(), &event, &error) &&
      XCompositeQueryVersion(x_.get(), &major, &minor) && (major > 0 || minor >= 2)) {
    // Each top-level window then draws into pixels of its own, which stay whole when it is
    // covered. The redirection lasts as long as this connection.
    XErrorTrap trap(x_.get());
    XCompositeRedirectSubwindows(x_.get(), x_.root(), CompositeRedirectAutomatic);
    composite_ = !trap.check();
    redirectedAt_ = std::chrono::steady_clock::now();
  }
}

X11WindowServer::~X11WindowServer() = default;

// Keeps the order of topLevels(), which is front to back for the windows on screen.
std::optional<std::vector<WindowInfo>> X11WindowServer::onScreenWindows() {
  std::vector<WindowInfo> list;
  for (const XTopLevel& window : windows_.topLevels()) {
    if (!window.viewable) continue;
    // Desktop windows are the desktop, not windows on it.
    if (hasAny(window.types, {"_NET_WM_WINDOW_TYPE_DESKTOP"})) continue;
    WindowInfo info;
    // The client's id, not its frame's: capture() looks windows up by this same number.
    info.number = static_cast<std::uint32_t>(window.client);
    if (window.pid != 0) {
      info.ownerPid = window.pid;
      info.ownerName = processName(window.pid);
    }
    info.name = window.title;
    // The order of these tests matters: an unmanaged window gets 101 whatever type it declares,
    // and a dock that is also marked above gets 20, not 3.
    if (!window.managed) {
      info.layer = Value(Number::integer(
          kPopUpMenuLevel));  // menus, pop-up lists and tooltips float over everything
    } else if (hasAny(window.types, {"_NET_WM_WINDOW_TYPE_DOCK"})) {
      info.layer = Value(Number::integer(kDockLevel));
    } else if (hasAny(window.states, {"_NET_WM_STATE_ABOVE"})) {
      info.layer = Value(Number::integer(kFloatingLevel));
    } else {
      info.layer = Value(Number::integer(kNormalLevel));
    }
    info.alpha = Value(Number::real(window.opacity.value_or(1.0)));
    info.bounds = window.bounds;
    list.push_back(std::move(info));
  }
  return list;
}

// loginLock_ is held across the D-Bus calls, each limited to 1000 ms, so a second caller may wait
// that long or longer. Once the path is found, the retry delay no longer applies.
std::optional<X11WindowServer::LoginSession> X11WindowServer::loginSession() {
  std::lock_guard guard(loginLock_);
  const auto now = std::chrono::steady_clock::now();
  if (loginPath_.empty() && now < nextLoginTry_) return std::nullopt;
  // Returns a reference of our own to the shared connection, so each way out from here on has to
  // release it.
  GDBusConnection* system = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (system == nullptr) {
    nextLoginTry_ = now + kLoginRetry;
    return std::nullopt;
  }
  // A process stays in the session it started in: its session is asked for once.
  if (loginPath_.empty()) {
    GVariant* reply = g_dbus_connection_call_sync(
        system, "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "GetSessionByPID",
        g_variant_new("(u)", static_cast<guint32>(getpid())), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
    if (reply != nullptr) {
      const char* path = nullptr;
      // "&o" borrows the string from the reply, so it has to be copied into loginPath_ before the
      // reply is released.
      g_variant_get(reply, "(&o)", &path);
      loginPath_ = path != nullptr ? path : "";
      g_variant_unref(reply);
    }
    if (loginPath_.empty()) {
      nextLoginTry_ = now + kLoginRetry;
      g_object_unref(system);
      return std::nullopt;
    }
  }
  // Its state is read fresh every time.
  std::optional<LoginSession> result;
  GVariant* props = g_dbus_connection_call_sync(
      system, "org.freedesktop.login1", loginPath_.c_str(), "org.freedesktop.DBus.Properties",
      "GetAll", g_variant_new("(s)", "org.freedesktop.login1.Session"), G_VARIANT_TYPE("(a{sv})"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
  if (props != nullptr) {
    GVariant* dict = g_variant_get_child_value(props, 0);
    LoginSession session;
    // The "b" format writes a gboolean, which is wider than a C++ bool. A property missing from
    // the reply leaves the default in place: not locked, active.
    gboolean flag = FALSE;
    if (g_variant_lookup(dict, "LockedHint", "b", &flag)) session.locked = flag != FALSE;
    if (g_variant_lookup(dict, "Active", "b", &flag)) session.active = flag != FALSE;
    result = session;
    g_variant_unref(dict);
    g_variant_unref(props);
  }
  g_object_unref(system);
  return result;
}

// Either source can report the lock: a running screen saver counts as locked even when logind says
// otherwise. Without logind the session is taken to be on the console.
std::optional<Value> X11WindowServer::sessionDictionary() {
  bool locked = false;
  {
    std::lock_guard guard(x_.lock());
    int event = 0;
    int error = 0;
    if (XScreenSaverQueryExtension(x_.get(), &event, &error)) {
      XScreenSaverInfo* info = XScreenSaverAllocInfo();
      if (info != nullptr) {
        if (XScreenSaverQueryInfo(x_.get(), x_.root(), info) != 0) {
          locked = info->state == ScreenSaverOn;
        }
        XFree(info);
      }
    }
  }
  bool onConsole = true;
  // Asked after the X lock is released, so that a slow bus does not hold up other users of the
  // display.
  if (std::optional<LoginSession> session = loginSession()) {
    locked = locked || session->locked;
    onConsole = session->active;
  }
  // Filled in place: GCC 12 reports a moved variant holding a map as maybe uninitialised.
  std::optional<Value> out(std::in_place, Dictionary{});
  auto& session = std::get<Dictionary>(out->data);
  session.emplace("CGSSessionScreenIsLocked", Number::boolean(locked));
  session.emplace("kCGSSessionOnConsoleKey", Number::boolean(onConsole));
  return out;
}

bool X11WindowServer::mainDisplayAsleep() {
  std::lock_guard guard(x_.lock());
  int event = 0;
  int error = 0;
  if (!DPMSQueryExtension(x_.get(), &event, &error) || !DPMSCapable(x_.get())) return false;
  CARD16 level = DPMSModeOn;
  BOOL enabled = False;
  if (!DPMSInfo(x_.get(), &level, &enabled)) return false;
  // Standby, suspend and off all count as asleep. The level counts only while DPMS is enabled, and
  // a display that cannot be asked is reported as awake.
  return enabled && level != DPMSModeOn;
}

std::vector<Screen> X11WindowServer::screens() {
  std::lock_guard guard(x_.lock());
  std::vector<atspi::Monitor> monitors;
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(x_.get(), x_.root(), True, &count);
  if (info != nullptr) {
    for (int i = 0; i < count; ++i) {
      atspi::Monitor monitor;
      monitor.frame =
          Rect{{static_cast<double>(info[i].x), static_cast<double>(info[i].y)},
               {static_cast<double>(info[i].width), static_cast<double>(info[i].height)}};
      monitor.primary = info[i].primary != 0;
      monitors.push_back(monitor);
    }
    XRRFreeMonitors(info);
  }
  if (monitors.empty()) {
    atspi::Monitor whole;
    whole.frame = Rect{{0, 0},
                       {static_cast<double>(DisplayWidth(x_.get(), x_.screen())),
                        static_cast<double>(DisplayHeight(x_.get(), x_.screen()))}};
    monitors.push_back(whole);
  }
  // X coordinates are pixels: every monitor's scale is 1.
  return atspi::screensOf(std::move(monitors));
}

SystemVersion X11WindowServer::systemVersion() {
  // The X server's release, as X.Org numbers it (major * 10^7 + minor * 10^5 + patch * 10^3).
  int release = VendorRelease(x_.get());
  // A release of 12101004 gives 1, 121 % 100 = 21 and 12101 % 100 = 1, that is 21.1.1 with a
  // leading 1 as major: {1, 21, 1}.
  return {release / 10000000, release / 100000 % 100, release / 1000 % 100};
}

bool X11WindowServer::screenCaptureAllowed() {
  // The display is capturable when one pixel of the root window can be read.
  std::lock_guard guard(x_.lock());
  XErrorTrap trap(x_.get());
  XImage* image = XGetImage(x_.get(), x_.root(), 0, 0, 1, 1, AllPlanes, ZPixmap);
  // The request has a reply: its error, if any, came with it (no second round trip).
  bool ok = image != nullptr && !trap.checkReplied();
  if (image != nullptr) XDestroyImage(image);
  return ok;
}

std::optional<Image> X11WindowServer::capture(std::uint32_t windowId, PlatformError& error) {
  std::optional<XTopLevel> window = windows_.describe(static_cast<Window>(windowId));
  if (!window) {
    error = {kErrorDomain, BadWindow, "The window no longer exists."};
    return std::nullopt;
  }
  if (window->minimized || !window->viewable) {
    error = {kErrorDomain, BadMatch, "The window is minimized: it has no pixels to capture."};
    return std::nullopt;
  }
  if (composite_) {
    auto wait = redirectedAt_ + kFirstRepaint - std::chrono::steady_clock::now();
    if (wait > std::chrono::steady_clock::duration::zero()) std::this_thread::sleep_for(wait);
  }
  // Right after an action, the picture shows its effect: the application repaints first.
  if (repaints_ != nullptr) repaints_->awaitRepaint(window->frame, window->bounds);
  std::optional<Image> image = readPixels(window->frame, error);
  if (!image) return std::nullopt;
  composePopups(*window, *image);
  return image;
}

void X11WindowServer::composePopups(const XTopLevel& window, Image& image) {
  // Menus, pop-up lists and tooltips are windows of their own that the window manager does not
  // manage; the user sees those of the window's application over it, and so does the picture.
  if (window.pid == 0) return;
  std::vector<XTopLevel> popups;
  for (const XTopLevel& other : windows_.topLevels()) {
    if (other.client == window.client) break;  // front to back: the rest lie below the window
    if (other.managed || !other.viewable || other.pid != window.pid) continue;
    const Rect& b = other.bounds;
    const Rect& w = window.bounds;
    if (b.maxX() <= w.minX() || b.minX() >= w.maxX() || b.maxY() <= w.minY() ||
        b.minY() >= w.maxY()) {
      continue;
    }
    popups.push_back(other);
  }
  // Back to front, each over what lies below it.
  for (auto it = popups.rbegin(); it != popups.rend(); ++it) {
    PlatformError ignored;
    std::optional<Image> popup = readPixels(it->frame, ignored);
    if (!popup) continue;
    const int offsetX = static_cast<int>(it->bounds.origin.x - window.bounds.origin.x);
    const int offsetY = static_cast<int>(it->bounds.origin.y - window.bounds.origin.y);
    for (int y = std::max(0, -offsetY); y < popup->height && y + offsetY < image.height; ++y) {
      const int fromX = std::max(0, -offsetX);
      const int toX = std::min(popup->width, image.width - offsetX);
      if (toX <= fromX) continue;
      const std::size_t source = (static_cast<std::size_t>(y) * popup->width + fromX) * 4;
      const std::size_t target =
          (static_cast<std::size_t>(y + offsetY) * image.width + fromX + offsetX) * 4;
      std::copy_n(popup->pixels.data() + source, static_cast<std::size_t>(toX - fromX) * 4,
                  image.pixels.data() + target);
    }
  }
}

std::optional<Image> X11WindowServer::readPixels(Window drawable, PlatformError& error) {
  std::lock_guard guard(x_.lock());
  Display* display = x_.get();
  XErrorTrap trap(display);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, drawable, &attributes) == 0 || trap.check()) {
    error = {kErrorDomain, BadWindow, "The window no longer exists."};
    return std::nullopt;
  }
  Drawable source = drawable;
  Pixmap pixmap = 0;
  if (composite_) {
    pixmap = XCompositeNameWindowPixmap(display, drawable);
    if (trap.check()) {
      error = {kErrorDomain, BadMatch, "The window has no pixels to capture."};
      return std::nullopt;
    }
    source = pixmap;
  }
  const auto width = static_cast<unsigned>(attributes.width);
  const auto height = static_cast<unsigned>(attributes.height);
  // Through shared memory where the server offers it; over the socket otherwise.
  SharedPixels::ImagePtr shared = shared_.read(
      source, attributes.visual, static_cast<unsigned>(attributes.depth), width, height);
  std::unique_ptr<XImage, ImageDestroyer> copied;
  std::optional<XErrorSeen> failed;
  if (!shared) {
    copied.reset(XGetImage(display, source, 0, 0, width, height, AllPlanes, ZPixmap));
    failed = trap.checkReplied();
  }
  if (pixmap != 0) XFreePixmap(display, pixmap);
  XImage* image = shared ? shared.get() : copied.get();
  if (image == nullptr || failed) {
    error = {kErrorDomain, failed ? failed->code : BadImplementation,
             "The window's pixels could not be read."};
    return std::nullopt;
  }
  Image result;
  result.width = image->width;
  result.height = image->height;
  result.pixels.resize(static_cast<std::size_t>(result.width) *
                       static_cast<std::size_t>(result.height) * 4);
  // An image of a pixmap carries no colour masks: the window's visual has them.
  if (image->red_mask == 0 && attributes.visual != nullptr) {
    image->red_mask = attributes.visual->red_mask;
    image->green_mask = attributes.visual->green_mask;
    image->blue_mask = attributes.visual->blue_mask;
  }
  const bool fast = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 &&
                    image->green_mask == 0xFF00 && image->blue_mask == 0xFF &&
                    image->byte_order == LSBFirst;
  const bool alpha = attributes.depth == 32;
  std::uint8_t* out = result.pixels.data();
  for (int y = 0; y < image->height; ++y) {
    if (fast) {
      const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) +
                        static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
      for (int x = 0; x < image->width; ++x, row += 4, out += 4) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
        out[3] = alpha ? row[3] : 255;
      }
    } else {
      for (int x = 0; x < image->width; ++x, out += 4) {
        unsigned long pixel = XGetPixel(image, x, y);
        out[0] = channel(pixel, image->red_mask);
        out[1] = channel(pixel, image->green_mask);
        out[2] = channel(pixel, image->blue_mask);
        out[3] = 255;
      }
    }
  }
  return result;
}

// Captures on the calling thread, including any wait for the first repaint, and drops the reason
// for a failure.
SharedImage X11WindowServer::captureWindowLegacy(std::uint32_t windowId) {
  PlatformError error;
  std::optional<Image> image = capture(windowId, error);
  if (!image) return nullptr;
  return std::make_shared<const Image>(std::move(*image));
}

// The completion runs on the calling thread before this returns.
void X11WindowServer::requestShareableContent(ContentCompletion completion) {
  // Every managed or popup window, minimized ones included; X answers at once.
  std::vector<std::uint32_t> ids;
  for (const XTopLevel& window : windows_.topLevels()) {
    ids.push_back(static_cast<std::uint32_t>(window.client));
  }
  completion(std::move(ids), std::nullopt);
}

void X11WindowServer::captureWindow(std::uint32_t windowId, int width, int height,
                                    CaptureCompletion completion) {
  // The window's own pixels; the core scales them to the size it asked for.
  (void)width;
  (void)height;
  auto task = [this, windowId, completion = std::move(completion)] {
    PlatformError error;
    std::optional<Image> image = capture(windowId, error);
    if (image) {
      completion(std::make_shared<const Image>(std::move(*image)), std::nullopt);
    } else {
      completion(nullptr, std::move(error));
    }
  };
  captures_.post(std::move(task));
}

}  // namespace drivane::platform::x11
