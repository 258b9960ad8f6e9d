/*
 * Reads the first xkb entry of GNOME's input sources and the xkb options through GSettings, and
 * splits them into the names xkbcommon takes.
 */
#include "platform/wayland/input_source.h"

#include <memory>

#include "platform/wayland/gio_handles.h"

namespace drivane::platform::wayland {

InputSource sessionInputSource() {
  constexpr const char* kSchema = "org.gnome.desktop.input-sources";
  InputSource source;
  GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
  // Looked up first: GSettings ends the process on a schema it does not know.
  GSettingsSchema* schema =
      schemas != nullptr ? g_settings_schema_source_lookup(schemas, kSchema, TRUE) : nullptr;
  if (schema == nullptr) return source;
  g_settings_schema_unref(schema);
  std::unique_ptr<GSettings, ObjectUnref> settings(g_settings_new(kSchema));
  VariantPtr sources(g_settings_get_value(settings.get(), "sources"));
  GVariantIter iter;
  g_variant_iter_init(&iter, sources.get());
  const char* type = nullptr;
  const char* id = nullptr;
  // With &s both strings point into `sources` and are not freed here; they are copied before it
  // goes.
  while (g_variant_iter_next(&iter, "(&s&s)", &type, &id)) {
    if (std::string(type) != "xkb") continue;
    const std::string name = id;
    // The id "de+nodeadkeys" gives layout "de" and variant "nodeadkeys"; "us" has no plus, so
    // substr takes it whole and the variant stays empty.
    const auto plus = name.find('+');
    source.layout = name.substr(0, plus);
    if (plus != std::string::npos) source.variant = name.substr(plus + 1);
    break;
  }
  std::unique_ptr<gchar*, decltype(&g_strfreev)> options(
      g_settings_get_strv(settings.get(), "xkb-options"), g_strfreev);
  // The list ends with a null pointer; an empty list leaves the options empty.
  for (gchar** option = options.get(); option != nullptr && *option != nullptr; ++option) {
    source.options += (source.options.empty() ? "" : ",") + std::string(*option);
  }
  return source;
}

}  // namespace drivane::platform::wayland
