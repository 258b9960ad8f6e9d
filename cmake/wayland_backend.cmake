# The GNOME Wayland desktop backend (src/platform/wayland/): GIO for the compositor's and the
# shell's D-Bus interfaces, libpipewire for reading screen-cast frames in process, xkbcommon for
# the keyboard layout, and the accessibility reading and key table the real desktops share.
include(${CMAKE_SOURCE_DIR}/cmake/atspi_reader.cmake)
pkg_check_modules(DRIVANE_WAYLAND_DEPS REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0 libpipewire-0.3 xkbcommon)
file(GLOB DRIVANE_WAYLAND_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/wayland/*.cpp)
add_library(drivane_wayland STATIC ${DRIVANE_WAYLAND_SOURCES})
target_link_libraries(drivane_wayland PUBLIC drivane_core drivane_atspi
  PRIVATE PkgConfig::DRIVANE_WAYLAND_DEPS)
