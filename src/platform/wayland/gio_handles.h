// Owning handles for the GLib objects the backend holds: each is released exactly once, on every
// path, by the handle that owns it.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

namespace drivane::platform::wayland {

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
using ConnectionPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// A floating or new reference taken over: a floating one is sunk first, so that the handle owns
// it either way.
inline VariantPtr adoptVariant(GVariant* value) {
  return VariantPtr(value != nullptr ? g_variant_take_ref(value) : nullptr);
}

// The message of an error, empty when there is none.
inline std::string messageOf(const GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "";
}

}  // namespace drivane::platform::wayland
