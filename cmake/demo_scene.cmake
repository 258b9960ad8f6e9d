# Embeds examples/scenes/demo.json into the program, so that the default desktop needs no file.
# configure_file makes CMake re-run (and regenerate) whenever the scene changes.
set(DRIVANE_DEMO_SCENE_FILE ${CMAKE_SOURCE_DIR}/examples/scenes/demo.json)
file(READ ${DRIVANE_DEMO_SCENE_FILE} DRIVANE_DEMO_SCENE_TEXT)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${DRIVANE_DEMO_SCENE_FILE})
configure_file(${CMAKE_SOURCE_DIR}/cmake/demo_scene.cpp.in
  ${CMAKE_BINARY_DIR}/generated/demo_scene.cpp @ONLY)
target_sources(drivane_sim PRIVATE ${CMAKE_BINARY_DIR}/generated/demo_scene.cpp)
