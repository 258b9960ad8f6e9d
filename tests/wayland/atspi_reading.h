// Plain libatspi reads for the GNOME session's tests: an application by pid, elements by a
// condition, their states, names, texts and places.
#pragma once

#include <atspi/atspi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace drivane::testing {

// An owned AT-SPI object.
struct Unref {
  // unique_ptr runs its deleter only on a non-null pointer, so an Accessible may hold a null
  // result from libatspi.
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Accessible = std::unique_ptr<AtspiAccessible, Unref>;

// Walks the children of desktop 0 and returns the first whose process id equals `pid`, or null
// when none does. The caller owns the result; children passed over are released at the end of
// their turn.
inline Accessible applicationOf(std::int32_t pid) {
  Accessible desktop(atspi_get_desktop(0));
  const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
  for (gint i = 0; i < count; ++i) {
    Accessible app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
    if (app &&
        static_cast<std::int32_t>(atspi_accessible_get_process_id(app.get(), nullptr)) == pid)
      return app;
  }
  return nullptr;
}

inline bool hasState(AtspiAccessible* element, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(element);
  const bool has = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return has;
}

inline std::string nameOf(AtspiAccessible* element) {
  gchar* name = atspi_accessible_get_name(element, nullptr);
  // A std::string must not be built from a null pointer, so a failed read becomes an empty name.
  std::string text = name != nullptr ? name : "";
  g_free(name);
  return text;
}

inline std::string textOf(AtspiAccessible* element) {
  AtspiText* text = atspi_accessible_get_text_iface(element);
  // An element without the text interface reads as empty, just like one whose text is empty.
  if (text == nullptr) return "";
  // The end offset -1 means up to the end of the text.
  gchar* content = atspi_text_get_text(text, 0, -1, nullptr);
  std::string result = content != nullptr ? content : "";
  g_free(content);
  g_object_unref(text);
  return result;
}

// The first shown, enabled element below `root` for which `wanted` holds.
template <typename Wanted>
Accessible findElement(AtspiAccessible* root, Wanted wanted, int depth = 0) {
  // Children of the first root are at depth 0, so 31 levels are searched at most; this also ends
  // the recursion should the tree loop.
  if (depth > 30) return nullptr;
  const gint count = atspi_accessible_get_child_count(root, nullptr);
  for (gint i = 0; i < count; ++i) {
    Accessible child(atspi_accessible_get_child_at_index(root, i, nullptr));
    // An element that is not showing hides its whole subtree from the search, while an insensitive
    // one is only not returned itself: its children are still tried below.
    if (!child || !hasState(child.get(), ATSPI_STATE_SHOWING)) continue;
    if (hasState(child.get(), ATSPI_STATE_SENSITIVE) && wanted(child.get())) return child;
    if (Accessible found = findElement(child.get(), wanted, depth + 1)) return found;
  }
  return nullptr;
}

// The element's box and centre in its window's coordinates (for GTK 3 on Wayland: the
// surface's).
inline AtspiRect boxOf(AtspiAccessible* element) {
  AtspiComponent* component = atspi_accessible_get_component_iface(element);
  AtspiRect* box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_WINDOW, nullptr);
  AtspiRect copy = *box;
  g_free(box);
  g_object_unref(component);
  return copy;
}
inline std::pair<double, double> centreOf(AtspiAccessible* element) {
  AtspiComponent* component = atspi_accessible_get_component_iface(element);
  AtspiRect* box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_WINDOW, nullptr);
  // Dividing by 2.0 keeps half units: x 10 and width 5 give 12.5.
  std::pair<double, double> centre{box->x + box->width / 2.0, box->y + box->height / 2.0};
  g_free(box);
  g_object_unref(component);
  return centre;
}

}  // namespace drivane::testing
