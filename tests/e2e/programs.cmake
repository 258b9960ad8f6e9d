# Helper programs for the launch-chain process tests: a stand-in host executable, and the
# responsibility-disclaim call as a preloadable library that accepts or refuses.
set(DRIVANE_E2E_PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/programs)

add_executable(drivane_fake_host ${DRIVANE_E2E_PROGRAMS}/fake_host.cpp)

add_library(drivane_disclaim_accept SHARED ${DRIVANE_E2E_PROGRAMS}/disclaim_stub.cpp)
target_compile_definitions(drivane_disclaim_accept PRIVATE DISCLAIM_ACCEPTS=1)
add_library(drivane_disclaim_refuse SHARED ${DRIVANE_E2E_PROGRAMS}/disclaim_stub.cpp)
target_compile_definitions(drivane_disclaim_refuse PRIVATE DISCLAIM_ACCEPTS=0)

if(TARGET test_e2e)
  add_dependencies(test_e2e drivane_fake_host drivane_disclaim_accept drivane_disclaim_refuse)
  target_compile_definitions(test_e2e PRIVATE
    DRIVANE_FAKE_HOST="$<TARGET_FILE:drivane_fake_host>"
    DRIVANE_DISCLAIM_ACCEPT="$<TARGET_FILE:drivane_disclaim_accept>"
    DRIVANE_DISCLAIM_REFUSE="$<TARGET_FILE:drivane_disclaim_refuse>")
endif()
