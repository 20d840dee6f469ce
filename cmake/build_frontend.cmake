# Runs the front end's production build (frontend/dist). Called by the
# frontend_dist target: cmake -DNPM=… -DFRONTEND_DIR=… -DSTAMP=… [-DBACKEND_ORIGIN=…]
# [-DMICROSOFT_CLIENT_ID=…] [-DOUT_DIR=dist-standin] -P build_frontend.cmake
# The stamp exists only after a build that succeeded, so a skipped or failed
# build is tried again by the next `ninja`.
file(REMOVE "${STAMP}")
if(NOT NPM OR NOT EXISTS "${FRONTEND_DIR}/node_modules")
  message(STATUS "front end not built: frontend/node_modules is missing (scripts/setup.sh installs it)")
  return()
endif()
# Empty settings keep the defaults in frontend/.env.
if(BACKEND_ORIGIN)
  set(ENV{VITE_BACKEND_ORIGIN} "${BACKEND_ORIGIN}")
endif()
if(MICROSOFT_CLIENT_ID)
  set(ENV{VITE_MICROSOFT_CLIENT_ID} "${MICROSOFT_CLIENT_ID}")
endif()
set(out_dir_args "")
if(OUT_DIR)
  set(out_dir_args -- --outDir "${OUT_DIR}")
endif()
execute_process(
  COMMAND "${NPM}" run --silent build ${out_dir_args}
  WORKING_DIRECTORY "${FRONTEND_DIR}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the front-end build failed (npm run build in ${FRONTEND_DIR})")
endif()
file(TOUCH "${STAMP}")
