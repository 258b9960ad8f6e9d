# The accessibility reading that the real desktops share (src/platform/atspi/): AT-SPI over GIO's
# D-Bus, libdbus for batches of calls, the AT-SPI constants, desktop entries and GIO's launcher.
# Included by each real backend; built once.
if(NOT TARGET drivane_atspi)
  pkg_check_modules(DRIVANE_ATSPI_DEPS REQUIRED IMPORTED_TARGET
    gio-2.0 gio-unix-2.0 atspi-2 dbus-1)
  file(GLOB DRIVANE_ATSPI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/atspi/*.cpp)
  add_library(drivane_atspi STATIC ${DRIVANE_ATSPI_SOURCES})
  # Public: the shared headers name GIO's and libdbus's types.
  target_link_libraries(drivane_atspi PUBLIC drivane_core PkgConfig::DRIVANE_ATSPI_DEPS)
endif()
