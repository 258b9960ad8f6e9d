// One connection to the X server: opened with thread support, with an error handler that records
// errors instead of ending the process, atoms looked up once, and the property readers the
// backend uses. Every other X11 part of the backend goes through it.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace drivane::platform::x11 {

// An X error seen while an XErrorTrap was active on this thread.
struct XErrorSeen {
  int code = 0;         // BadMatch, BadWindow...
  int requestCode = 0;  // the major opcode of the failed request
};

class XDisplay {
 public:
  // Opens `name` (empty: $DISPLAY). Throws std::runtime_error when it cannot.
  explicit XDisplay(const std::string& name);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  Display* get() const { return display_; }
  Window root() const { return root_; }
  int screen() const { return screen_; }

  // The atom of `name`, interned once.
  Atom atom(const char* name);
  // The name of an atom ("" when it has none); names never change, so each is asked once.
  std::string atomName(Atom atom);

  // Property readers; none when the window or the property is missing or has another format.
  std::optional<std::vector<unsigned long>> cardinals(Window window, const char* property,
                                                      Atom type = 0 /* any */);
  std::optional<unsigned long> cardinal(Window window, const char* property, Atom type = 0);
  // A UTF8_STRING, STRING or COMPOUND_TEXT property as UTF-8.
  std::optional<std::string> text(Window window, const char* property);
  // The two strings of WM_CLASS: instance then class.
  std::optional<std::pair<std::string, std::string>> wmClass(Window window);

  // Serialises the backend's use of the connection: Xlib is thread-safe per call, but sequences
  // of requests that belong together (error traps, keymap changes) must not interleave.
  std::recursive_mutex& lock() { return lock_; }

 private:
  Display* display_ = nullptr;
  Window root_ = 0;
  int screen_ = 0;
  std::mutex atomsLock_;
  std::unordered_map<std::string, Atom> atoms_;
  std::unordered_map<Atom, std::string> atomNames_;
  std::recursive_mutex lock_;
};

// Collects the X errors of the requests made while it lives on this thread, after a sync. Any
// error outside a trap is recorded and dropped: no X error ends the process.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Syncs with the server and returns the first error since the trap was set, if any.
  std::optional<XErrorSeen> check();
  // The same without the sync, for when the trap's last request had a reply: the server answers
  // in order, so every error before that reply has been read with it. Saves a round trip.
  std::optional<XErrorSeen> checkReplied() const;

 private:
  Display* display_;
  XErrorTrap* previous_;
  // The enclosing trap's error when this one began, given back when this one ends.
  std::optional<XErrorSeen> outerError_;
};

}  // namespace drivane::platform::x11
