# The X11 + AT-SPI desktop backend (src/platform/x11/): Xlib and its extensions, GIO for D-Bus,
# xkbcommon for key symbols, and the shared accessibility reading.
include(${CMAKE_SOURCE_DIR}/cmake/atspi_reader.cmake)
pkg_check_modules(DRIVANE_X11_DEPS REQUIRED IMPORTED_TARGET
  x11 xext xtst xi xcomposite xdamage xfixes xrandr xscrnsaver xres gio-2.0 gio-unix-2.0 atspi-2 dbus-1 xkbcommon)
file(GLOB DRIVANE_X11_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/x11/*.cpp)
add_library(drivane_x11 STATIC ${DRIVANE_X11_SOURCES})
target_link_libraries(drivane_x11 PUBLIC drivane_core drivane_atspi PRIVATE PkgConfig::DRIVANE_X11_DEPS)
