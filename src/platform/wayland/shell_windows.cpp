/*
 * Reads the window list from the shell's extension over D-Bus, keeps it until forget() or
 * activate() drops it, and gives each 64-bit window id a small number that callers use instead.
 * windows(), window() and idOf() fetch the list when none is kept. The numbers outlive the kept
 * list, so a window has the same number from one read to the next while it stays listed. lock_ is
 * held through a fetch, so callers arriving meanwhile wait and then share its result.
 */
#include "platform/wayland/shell_windows.h"

#include <stdexcept>

#include "platform/atspi/private_bus.h"

namespace drivane::platform::wayland {
namespace {

constexpr const char* kObjectPath = "/org/drivane/Windows";
constexpr const char* kInterface = "org.drivane.Windows";
// The shell answers in a few milliseconds; a busy shell gets far longer than that.
constexpr int kCallTimeoutMs = 2000;

// A null value or one of another type gives a rectangle of zeros; the type is tested first because
// unpacking needs an exact match.
Rect rectOf(GVariant* value) {
  gint32 x = 0, y = 0, w = 0, h = 0;
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE("(iiii)"))) {
    g_variant_get(value, "(iiii)", &x, &y, &w, &h);
  }
  return Rect{{static_cast<double>(x), static_cast<double>(y)},
              {static_cast<double>(w), static_cast<double>(h)}};
}

// One key of a window's dictionary, of the type given; null when absent or of another type.
GVariant* lookup(GVariant* dictionary, const char* key, const GVariantType* type) {
  return g_variant_lookup_value(dictionary, key, type);
}

std::string stringAt(GVariant* dictionary, const char* key) {
  GVariant* value = lookup(dictionary, key, G_VARIANT_TYPE_STRING);
  if (value == nullptr) return {};
  // The text belongs to the value, so it is copied before the value is released.
  std::string text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return text;
}

bool boolAt(GVariant* dictionary, const char* key) {
  GVariant* value = lookup(dictionary, key, G_VARIANT_TYPE_BOOLEAN);
  if (value == nullptr) return false;
  bool result = g_variant_get_boolean(value);
  g_variant_unref(value);
  return result;
}

Rect rectAt(GVariant* dictionary, const char* key) {
  GVariant* value = lookup(dictionary, key, G_VARIANT_TYPE("(iiii)"));
  Rect rect = rectOf(value);
  if (value != nullptr) g_variant_unref(value);
  return rect;
}

}  // namespace

ShellWindows::ShellWindows(const std::string& sessionBusAddress) {
  std::string reason;
  bus_ = atspi::connectPrivately(sessionBusAddress, reason);
  // A constructor that throws runs no destructor, so the destructor below can count on a
  // connection.
  if (bus_ == nullptr) throw std::runtime_error("no session bus: " + reason);
}

ShellWindows::~ShellWindows() {
  g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

// Asks the bus itself whether the extension's name has an owner, so a busy shell does not delay
// the answer. The kept list is neither used nor changed.
bool ShellWindows::available() {
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kShellWindowsName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// Needs lock_ held by the caller, as it changes the numbering. On failure it returns before
// touching any number, so the known windows keep theirs.
std::optional<std::vector<ShellWindow>> ShellWindows::read() {
  // No auto-start: a name without an owner is a missing or disabled extension.
  GVariant* reply = g_dbus_connection_call_sync(bus_, kShellWindowsName, kObjectPath, kInterface,
                                                "GetWindows", nullptr, G_VARIANT_TYPE("(aa{sv})"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                                                nullptr, nullptr);
  if (reply == nullptr) return std::nullopt;
  std::vector<ShellWindow> windows;
  std::map<std::uint64_t, std::uint32_t> numbers;
  GVariant* list = g_variant_get_child_value(reply, 0);
  const std::size_t count = g_variant_n_children(list);
  for (std::size_t i = 0; i < count; ++i) {
    GVariant* entry = g_variant_get_child_value(list, i);
    ShellWindow window;
    if (GVariant* id = lookup(entry, "id", G_VARIANT_TYPE_UINT64)) {
      window.id = g_variant_get_uint64(id);
      g_variant_unref(id);
    }
    if (GVariant* pid = lookup(entry, "pid", G_VARIANT_TYPE_INT32)) {
      // Negative process ids become 0, which the window server reads as an unknown owner.
      window.pid = std::max(0, g_variant_get_int32(pid));
      g_variant_unref(pid);
    }
    window.title = stringAt(entry, "title");
    window.wmClass = stringAt(entry, "wm-class");
    window.type = stringAt(entry, "type");
    window.client = stringAt(entry, "client");
    window.frame = rectAt(entry, "frame");
    window.buffer = rectAt(entry, "buffer");
    window.focus = boolAt(entry, "focus");
    window.minimized = boolAt(entry, "minimized");
    g_variant_unref(entry);
    // With A as 1, B as 2 and 3 next, a reply listing B and C keeps B as 2 and makes C 3. A's 1 is
    // dropped and not handed out again, because the counter only moves forward.
    auto known = numberById_.find(window.id);
    window.number = known != numberById_.end() ? known->second : nextNumber_++;
    numbers[window.id] = window.number;
    windows.push_back(std::move(window));
  }
  g_variant_unref(list);
  g_variant_unref(reply);
  // A window that has gone never comes back: its number is not needed again.
  numberById_ = std::move(numbers);
  return windows;
}

std::optional<std::vector<ShellWindow>> ShellWindows::windows() {
  std::lock_guard guard(lock_);
  // A failed read leaves cached_ empty, so the next call asks the shell again. The caller gets a
  // copy, usable without the lock.
  if (!cached_) cached_ = read();
  return cached_;
}

std::optional<ShellWindow> ShellWindows::window(std::uint32_t number) {
  std::lock_guard guard(lock_);
  // Read in place: a copy of the whole list for each window asked for would cost every
  // element's frame a list's worth of strings.
  if (!cached_) cached_ = read();
  // An unreadable list and an unknown number look the same to the caller.
  if (!cached_) return std::nullopt;
  for (const ShellWindow& window : *cached_) {
    if (window.number == number) return window;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ShellWindows::idOf(std::uint32_t number) {
  std::lock_guard guard(lock_);
  // Reading first brings the numbering up to date with the shell. If that read fails, the numbers
  // of the last good one are still searched.
  if (!cached_) cached_ = read();
  // The map is keyed by id, so finding a number means walking it.
  for (const auto& [id, known] : numberById_) {
    if (known == number) return id;
  }
  return std::nullopt;
}

bool ShellWindows::activate(std::uint32_t number) {
  std::lock_guard guard(lock_);
  std::optional<std::uint64_t> id = idOf(number);
  if (!id) return false;
  // Activating changes the focus and may restore a minimized window, so the kept list is stale. It
  // is dropped before the call because a call that times out may still take effect.
  cached_.reset();
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, kShellWindowsName, kObjectPath, kInterface, "Activate", g_variant_new("(t)", *id),
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  // True says that the shell answered the call, not that the window has the focus by now.
  return true;
}

void ShellWindows::forget() {
  std::lock_guard guard(lock_);
  // Only the list goes; numberById_ stays, so that the next read gives the same windows the same
  // numbers.
  cached_.reset();
}

}  // namespace drivane::platform::wayland
