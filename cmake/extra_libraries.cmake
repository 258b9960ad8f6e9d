# Libraries beyond the ones the top-level file links. Included after the library targets are
# defined.

# Window capture: the PNG compressor and Base64.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(drivane_core PUBLIC PkgConfig::LIBDEFLATE OpenSSL::Crypto)

# The simulated desktop's built-in demo scene.
include(${CMAKE_SOURCE_DIR}/cmake/demo_scene.cmake)

# libFuzzer targets, when asked for.
include(${CMAKE_SOURCE_DIR}/cmake/fuzz.cmake)
