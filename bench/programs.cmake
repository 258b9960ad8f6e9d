# Small programs the benchmarks run next to the real one.

# The floor of a request round trip: a bare program that echoes each line over the same pipes.
add_executable(bench_echo_floor ${CMAKE_CURRENT_LIST_DIR}/programs/echo_floor.cpp)

if(TARGET bench_roundtrip)
  add_dependencies(bench_roundtrip bench_echo_floor drivane)
  target_compile_definitions(bench_roundtrip PRIVATE
    DRIVANE_ECHO_FLOOR="$<TARGET_FILE:bench_echo_floor>")
endif()

if(TARGET bench_x11_snapshot)
  add_dependencies(bench_x11_snapshot drivane)
  target_link_libraries(bench_x11_snapshot PRIVATE PkgConfig::DRIVANE_X11_DEPS)
endif()

# The soak run: a million mixed requests to one serving process (see docs/performance.md).
add_executable(drivane_soak ${CMAKE_CURRENT_LIST_DIR}/programs/soak.cpp)
target_link_libraries(drivane_soak PRIVATE drivane_core)
target_compile_definitions(drivane_soak PRIVATE DRIVANE_BINARY="$<TARGET_FILE:drivane>")
add_dependencies(drivane_soak drivane)
