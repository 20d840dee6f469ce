# Configures a release tree (no tests, so no automation) beside the test tree
# and checks, without building it, that its launcher links nothing of the
# window's automation: neither the automation library nor any of its sources.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P release_link_check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G Ninja
    -DZL_BUILD_TESTS=OFF -DZL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE configured OUTPUT_QUIET ERROR_VARIABLE configure_errors)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the release tree does not configure: ${configure_errors}")
endif()
file(READ ${WORK_DIR}/build.ninja ninja)
string(REGEX MATCH "\nbuild zarvo-launcher: [^\n]*" link "${ninja}")
if(link STREQUAL "")
  message(FATAL_ERROR "the release tree has no zarvo-launcher link step")
endif()
foreach(forbidden zl_automation "shell/automation" "test_commands" "test_assets")
  string(FIND "${link}" "${forbidden}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the release launcher links ${forbidden}: ${link}")
  endif()
endforeach()
if(ninja MATCHES "src/shell/automation/")
  message(FATAL_ERROR "the release tree compiles the window's automation")
endif()
string(FIND "${link}" "src/main.cpp" main_at)
if(main_at EQUAL -1)
  message(FATAL_ERROR "the release launcher is not built from src/main.cpp: ${link}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "the release launcher links no automation")
