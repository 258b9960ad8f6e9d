# Fuzz targets (fuzz/), off by default: -DDRIVANE_BUILD_FUZZ=ON with clang.
option(DRIVANE_BUILD_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(DRIVANE_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "DRIVANE_BUILD_FUZZ needs clang (CXX=clang++ CC=clang)")
  endif()
  target_compile_options(drivane_core PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(drivane_sim PRIVATE -fsanitize=fuzzer-no-link)
  # The gcc presets hold the code to the project's warning flags; clang words some of them more
  # widely (-Wconversion includes sign conversions), which must not stop a fuzz build.
  target_compile_options(drivane_core PRIVATE -Wno-error)
  target_compile_options(drivane_sim PRIVATE -Wno-error)
  add_subdirectory(${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_BINARY_DIR}/fuzz)
endif()
