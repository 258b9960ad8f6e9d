# Helper programs for the launch-chain process tests: a stand-in host executable, and as
# preloadable libraries the responsibility-disclaim call (accepting or refusing) and posix_spawn
# for the launcher's spawn.
set(DRIVANE_E2E_PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/programs)

add_executable(drivane_fake_host ${DRIVANE_E2E_PROGRAMS}/fake_host.cpp)

add_library(drivane_disclaim_accept SHARED ${DRIVANE_E2E_PROGRAMS}/disclaim_stub.cpp)
target_compile_definitions(drivane_disclaim_accept PRIVATE DISCLAIM_ACCEPTS=1)
add_library(drivane_disclaim_refuse SHARED ${DRIVANE_E2E_PROGRAMS}/disclaim_stub.cpp)
target_compile_definitions(drivane_disclaim_refuse PRIVATE DISCLAIM_ACCEPTS=0)

# posix_spawn for the launcher's spawn: failing, or followed at once by a SIGTERM.
add_library(drivane_spawn_fails SHARED ${DRIVANE_E2E_PROGRAMS}/spawn_stub.cpp)
target_compile_definitions(drivane_spawn_fails PRIVATE SPAWN_FAILS=1)
target_link_libraries(drivane_spawn_fails PRIVATE ${CMAKE_DL_LIBS})
add_library(drivane_spawn_then_term SHARED ${DRIVANE_E2E_PROGRAMS}/spawn_stub.cpp)
target_compile_definitions(drivane_spawn_then_term PRIVATE SPAWN_FAILS=0)
target_link_libraries(drivane_spawn_then_term PRIVATE ${CMAKE_DL_LIBS})

if(TARGET test_e2e)
  add_dependencies(test_e2e drivane_fake_host drivane_disclaim_accept drivane_disclaim_refuse
    drivane_spawn_fails drivane_spawn_then_term)
  target_compile_definitions(test_e2e PRIVATE
    DRIVANE_FAKE_HOST="$<TARGET_FILE:drivane_fake_host>"
    DRIVANE_DISCLAIM_ACCEPT="$<TARGET_FILE:drivane_disclaim_accept>"
    DRIVANE_DISCLAIM_REFUSE="$<TARGET_FILE:drivane_disclaim_refuse>"
    DRIVANE_SPAWN_FAILS="$<TARGET_FILE:drivane_spawn_fails>"
    DRIVANE_SPAWN_THEN_TERM="$<TARGET_FILE:drivane_spawn_then_term>")
endif()
