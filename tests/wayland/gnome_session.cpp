/*
 * Reads and steers the session's windows through blocking D-Bus calls to the extension. Listing
 * and activation share one call helper, which turns every failure into null; callers then see an
 * empty list or false. Nothing is cached, so each lookup by pid fetches a fresh list.
 */
#include "wayland/gnome_session.h"

#include <gio/gio.h>

#include <cstdlib>

namespace drivane::testing {
namespace {

GVariant* callWindows(const char* method, GVariant* parameters, const GVariantType* reply) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return nullptr;
  // Waits up to 5000 ms. A reply that does not match the type in `reply` also counts as a failure
  // and gives null.
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.drivane.Windows", "/org/drivane/Windows", "org.drivane.Windows", method, parameters,
      reply, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
  g_object_unref(bus);
  return answer;
}

Box boxOf(GVariant* window, const char* key) {
  Box box;
  // A missing key, or one of another type, leaves the box at its zeros.
  g_variant_lookup(window, key, "(iiii)", &box.x, &box.y, &box.width, &box.height);
  return box;
}

}  // namespace

bool onGnomeSession() {
  const char* up = std::getenv("DRIVANE_TEST_DESKTOP");
  return up != nullptr && std::string(up) == "wayland";
}

std::vector<ListedWindow> listedWindows() {
  std::vector<ListedWindow> windows;
  GVariant* reply = callWindows("GetWindows", nullptr, G_VARIANT_TYPE("(aa{sv})"));
  if (reply == nullptr) return windows;
  GVariant* list = g_variant_get_child_value(reply, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  while (GVariant* entry = g_variant_iter_next_value(&iter)) {
    ListedWindow window;
    guint64 id = 0;
    gint32 pid = 0;
    const char* title = nullptr;
    gboolean focus = FALSE;
    g_variant_lookup(entry, "id", "t", &id);
    g_variant_lookup(entry, "pid", "i", &pid);
    // "&s" borrows the string from `entry`, so it is copied into the window before the entry is
    // released.
    if (g_variant_lookup(entry, "title", "&s", &title)) window.title = title;
    g_variant_lookup(entry, "focus", "b", &focus);
    window.id = id;
    window.pid = pid;
    window.focus = focus != FALSE;
    window.frame = boxOf(entry, "frame");
    window.buffer = boxOf(entry, "buffer");
    windows.push_back(window);
    g_variant_unref(entry);
  }
  g_variant_unref(list);
  g_variant_unref(reply);
  return windows;
}

std::optional<ListedWindow> windowOf(std::int32_t pid) {
  for (const ListedWindow& window : listedWindows()) {
    if (window.pid == pid) return window;
  }
  return std::nullopt;
}

// True means the call was answered, not that the focus has moved; callers poll windowOf for that.
bool activate(std::uint64_t id) {
  GVariant* reply = callWindows("Activate", g_variant_new("(t)", id), nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace drivane::testing
