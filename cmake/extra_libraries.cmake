# Libraries beyond the ones the top-level file links. Included after the library targets are
# defined.

# Window capture: the PNG compressor and Base64.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(drivane_core PUBLIC PkgConfig::LIBDEFLATE OpenSSL::Crypto)

# Text in the simulated desktop's drawn windows: HarfBuzz shapes, FreeType rasterises, from the
# font files of this folder (fonts-dejavu-core), loaded by path.
pkg_check_modules(DRIVANE_TEXT_DEPS REQUIRED IMPORTED_TARGET freetype2 harfbuzz)
set(DRIVANE_SIM_FONT_FOLDER "/usr/share/fonts/truetype/dejavu" CACHE PATH
  "Folder holding DejaVuSans.ttf and DejaVuSans-Bold.ttf for the simulated desktop's text")
if(NOT EXISTS "${DRIVANE_SIM_FONT_FOLDER}/DejaVuSans.ttf")
  message(WARNING "${DRIVANE_SIM_FONT_FOLDER}/DejaVuSans.ttf is missing (scripts/setup.sh "
    "installs it): drawn windows will show no text and the drawing tests will fail")
endif()
target_link_libraries(drivane_sim PUBLIC PkgConfig::DRIVANE_TEXT_DEPS)
target_compile_definitions(drivane_sim PUBLIC
  DRIVANE_SIM_FONT_FOLDER="${DRIVANE_SIM_FONT_FOLDER}")

# The simulated desktop's built-in demo scene.
include(${CMAKE_SOURCE_DIR}/cmake/demo_scene.cmake)

# libFuzzer targets, when asked for.
include(${CMAKE_SOURCE_DIR}/cmake/fuzz.cmake)
