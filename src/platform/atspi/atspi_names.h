// The D-Bus names AT-SPI speaks with: the registry, the paths every application serves and the
// interfaces of its elements. Spelled once here for the bus and the reader alike.
#pragma once

namespace drivane::platform::atspi {

inline constexpr const char* kRegistry = "org.a11y.atspi.Registry";
inline constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";
inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kCachePath = "/org/a11y/atspi/cache";

inline constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
inline constexpr const char* kApplication = "org.a11y.atspi.Application";
inline constexpr const char* kCache = "org.a11y.atspi.Cache";
inline constexpr const char* kComponent = "org.a11y.atspi.Component";
inline constexpr const char* kAction = "org.a11y.atspi.Action";
inline constexpr const char* kText = "org.a11y.atspi.Text";
inline constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
inline constexpr const char* kValue = "org.a11y.atspi.Value";
inline constexpr const char* kObjectEvents = "org.a11y.atspi.Event.Object";

}  // namespace drivane::platform::atspi
