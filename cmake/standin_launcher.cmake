# zarvo-launcher-standin: frontend/dist-standin, built with the loopback back-end
# origin, embedded into a second asset table. The table's object is part of the
# executable itself, so the linker takes its embedded_front_end() and never
# pulls the release table's member out of zl_assets.
set(ZL_STANDIN_BACKEND_ORIGIN "http://127.0.0.1:8080")
set(ZL_FRONTEND_STANDIN_DIR ${ZL_FRONTEND_DIR}/dist-standin)
set(ZL_FRONTEND_STANDIN_STAMP ${CMAKE_BINARY_DIR}/frontend_dist_standin.stamp)
add_custom_command(
  OUTPUT ${ZL_FRONTEND_STANDIN_STAMP} ${ZL_FRONTEND_STANDIN_DIR}/index.html
  COMMAND ${CMAKE_COMMAND}
    -DNPM=${ZL_NPM} -DFRONTEND_DIR=${ZL_FRONTEND_DIR} -DSTAMP=${ZL_FRONTEND_STANDIN_STAMP}
    -DBACKEND_ORIGIN=${ZL_STANDIN_BACKEND_ORIGIN} -DMICROSOFT_CLIENT_ID=${ZL_MICROSOFT_CLIENT_ID}
    -DOUT_DIR=dist-standin -DSOURCES_DIGEST=${ZL_FRONTEND_SOURCES_DIGEST}
    -P ${CMAKE_SOURCE_DIR}/cmake/build_frontend.cmake
  # After the release bundle: two Vite builds in one folder at once share caches.
  DEPENDS ${ZL_FRONTEND_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/build_frontend.cmake
    frontend_dist ${ZL_FRONTEND_DIST_STAMP}
  COMMENT "Building the stand-in front end into frontend/dist-standin"
  VERBATIM)
add_custom_target(frontend_dist_standin ALL DEPENDS ${ZL_FRONTEND_STANDIN_STAMP})

set(ZL_EMBEDDED_FRONT_END_STANDIN ${CMAKE_BINARY_DIR}/generated/embedded_front_end_standin.cpp)
add_custom_command(
  OUTPUT ${ZL_EMBEDDED_FRONT_END_STANDIN}
  COMMAND zl_embed_assets --source ${ZL_FRONTEND_STANDIN_DIR} --fallback ${ZL_FALLBACK_PAGE_DIR}
    --output ${ZL_EMBEDDED_FRONT_END_STANDIN} --depfile ${ZL_EMBEDDED_FRONT_END_STANDIN}.d
  DEPENDS zl_embed_assets frontend_dist_standin ${ZL_FRONTEND_STANDIN_STAMP}
  DEPFILE ${ZL_EMBEDDED_FRONT_END_STANDIN}.d
  COMMENT "Embedding the stand-in front end"
  VERBATIM)

# The test tree's launcher with the window tests' automation, like zarvo-launcher there.
if(ZL_ENABLE_AUTOMATION)
  add_executable(zarvo-launcher-standin src/shell/automation/main.cpp ${ZL_EMBEDDED_FRONT_END_STANDIN})
  target_link_libraries(zarvo-launcher-standin PRIVATE zl_automation)
else()
  add_executable(zarvo-launcher-standin src/main.cpp ${ZL_EMBEDDED_FRONT_END_STANDIN})
  target_link_libraries(zarvo-launcher-standin PRIVATE zl_shell)
endif()
