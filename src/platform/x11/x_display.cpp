#include "platform/x11/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <stdexcept>

namespace drivane::platform::x11 {
namespace {

// The trap active on this thread, where the handler writes. Xlib calls the handler on the thread
// that reads the reply, which is the thread that made the request and syncs in check().
thread_local XErrorTrap* currentTrap = nullptr;
thread_local std::optional<XErrorSeen> trapError;

int recordError(Display*, XErrorEvent* event) {
  if (currentTrap != nullptr && !trapError) {
    trapError = XErrorSeen{event->error_code, event->request_code};
  }
  return 0;
}

// A lost connection cannot be recovered; Xlib exits after this handler returns, so the
// process ends the way it would at the end of its input.
int connectionLost(Display*) {
  return 0;
}

std::once_flag handlersInstalled;

}  // namespace

XDisplay::XDisplay(const std::string& name) {
  std::call_once(handlersInstalled, [] {
    XInitThreads();
    XSetErrorHandler(recordError);
    XSetIOErrorHandler(connectionLost);
  });
  display_ = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (display_ == nullptr) {
    const char* shown = name.empty() ? std::getenv("DISPLAY") : name.c_str();
    throw std::runtime_error(std::string("no X display") +
                             (shown != nullptr && *shown != '\0'
                                  ? std::string(" at \"") + shown + "\""
                                  : std::string(" (DISPLAY is not set)")));
  }
  screen_ = DefaultScreen(display_);
  root_ = RootWindow(display_, screen_);
}

XDisplay::~XDisplay() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

Atom XDisplay::atom(const char* name) {
  std::lock_guard guard(atomsLock_);
  auto found = atoms_.find(name);
  if (found != atoms_.end()) return found->second;
  Atom value = XInternAtom(display_, name, False);
  atoms_.emplace(name, value);
  return value;
}

std::string XDisplay::atomName(Atom atom) {
  {
    std::lock_guard guard(atomsLock_);
    if (auto found = atomNames_.find(atom); found != atomNames_.end()) return found->second;
  }
  std::string result;
  {
    XErrorTrap trap(display_);
    char* name = XGetAtomName(display_, atom);
    if (name != nullptr && !trap.checkReplied()) result = name;
    if (name != nullptr) XFree(name);
  }
  std::lock_guard guard(atomsLock_);
  atomNames_.emplace(atom, result);
  return result;
}

std::optional<std::vector<unsigned long>> XDisplay::cardinals(Window window, const char* property,
                                                              Atom type) {
  std::lock_guard guard(lock_);
  XErrorTrap trap(display_);
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(display_, window, atom(property), 0, 1L << 20, False,
                                  type == 0 ? AnyPropertyType : type, &actualType, &format, &count,
                                  &after, &data);
  bool failed = trap.checkReplied().has_value();
  if (failed || status != Success || data == nullptr || format != 32) {
    if (data != nullptr) XFree(data);
    return std::nullopt;
  }
  // Format-32 data comes as longs, whatever the size of long.
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  std::vector<unsigned long> result(values, values + count);
  XFree(data);
  return result;
}

std::optional<unsigned long> XDisplay::cardinal(Window window, const char* property, Atom type) {
  auto values = cardinals(window, property, type);
  if (!values || values->empty()) return std::nullopt;
  return values->front();
}

std::optional<std::string> XDisplay::text(Window window, const char* property) {
  std::lock_guard guard(lock_);
  XErrorTrap trap(display_);
  XTextProperty value{};
  Status status = XGetTextProperty(display_, window, &value, atom(property));
  bool failed = trap.checkReplied().has_value();
  if (failed || status == 0 || value.value == nullptr) {
    if (value.value != nullptr) XFree(value.value);
    return std::nullopt;
  }
  std::optional<std::string> result;
  if (value.encoding == atom("UTF8_STRING") || value.encoding == XA_STRING) {
    // STRING is Latin-1; the names read this way are ASCII in practice, but convert properly.
    std::string bytes(reinterpret_cast<const char*>(value.value), value.nitems);
    if (value.encoding == XA_STRING) {
      std::string utf8;
      for (unsigned char c : bytes) {
        if (c < 0x80) {
          utf8.push_back(static_cast<char>(c));
        } else {
          utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
          utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
      }
      bytes = std::move(utf8);
    }
    result = std::move(bytes);
  } else {
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display_, &value, &list, &count) >= Success && count > 0 &&
        list != nullptr) {
      result = std::string(list[0]);
    }
    if (list != nullptr) XFreeStringList(list);
  }
  XFree(value.value);
  return result;
}

std::optional<std::pair<std::string, std::string>> XDisplay::wmClass(Window window) {
  std::lock_guard guard(lock_);
  XErrorTrap trap(display_);
  XClassHint hint{};
  Status status = XGetClassHint(display_, window, &hint);
  bool failed = trap.checkReplied().has_value();
  std::optional<std::pair<std::string, std::string>> result;
  if (!failed && status != 0) {
    result.emplace(hint.res_name != nullptr ? hint.res_name : "",
                   hint.res_class != nullptr ? hint.res_class : "");
  }
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return result;
}

// Every request of the backend that can fail is made inside a trap that syncs, so no error of
// an earlier request is still on its way when a trap begins. A trap inside another keeps its
// errors to itself: a read that fails and is then made another way leaves the outer trap clean.
XErrorTrap::XErrorTrap(Display* display)
    : display_(display),
      previous_(currentTrap),
      outerError_(previous_ != nullptr ? trapError : std::nullopt) {
  trapError.reset();
  currentTrap = this;
}

XErrorTrap::~XErrorTrap() {
  trapError = outerError_;
  currentTrap = previous_;
}

std::optional<XErrorSeen> XErrorTrap::check() {
  XSync(display_, False);
  return trapError;
}

std::optional<XErrorSeen> XErrorTrap::checkReplied() const {
  return trapError;
}

}  // namespace drivane::platform::x11
