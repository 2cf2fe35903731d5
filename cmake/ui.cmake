# The interface page: ui/ built with Vite and embedded into the executable.
#
# Defines CORVANE_EMBEDDED_SOURCES, the generated C++ source that holds the
# table of embedded files (config::built_in_embedded_table). Only the `corvane`
# executable compiles it; corvane_core and the back-end tests never wait for
# the page build.
#
# The work runs in cmake/ui_build.cmake: `npm ci` when ui/node_modules is
# missing or older than the lock file, type checks, the Vite build into this
# build folder (so build folders never share output), then scripts/embed.

find_program(CORVANE_NODE node REQUIRED)
find_program(CORVANE_NPM npm REQUIRED)

set(CORVANE_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(CORVANE_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(CORVANE_UI_STAMP ${CMAKE_BINARY_DIR}/generated/ui-build.stamp)
set(CORVANE_EMBEDDED_CPP ${CMAKE_BINARY_DIR}/generated/embedded_files.cpp)

file(GLOB_RECURSE CORVANE_UI_INPUTS CONFIGURE_DEPENDS
  ${CORVANE_UI_DIR}/bridge/* ${CORVANE_UI_DIR}/common/* ${CORVANE_UI_DIR}/shell/*
  ${CORVANE_UI_DIR}/i18n/* ${CORVANE_UI_DIR}/editor/* ${CORVANE_UI_DIR}/settings/*
  ${CORVANE_UI_DIR}/help/* ${CORVANE_UI_DIR}/plugins/* ${CORVANE_UI_DIR}/builtins/*
  ${CORVANE_UI_DIR}/public/* ${CORVANE_UI_DIR}/test/*)
list(APPEND CORVANE_UI_INPUTS ${CORVANE_UI_DIR}/main.tsx)
list(APPEND CORVANE_UI_INPUTS
  ${CORVANE_UI_DIR}/index.html ${CORVANE_UI_DIR}/package.json ${CORVANE_UI_DIR}/package-lock.json
  ${CORVANE_UI_DIR}/vite.config.ts ${CORVANE_UI_DIR}/vitest.config.ts ${CORVANE_UI_DIR}/tsconfig.json
  ${CMAKE_SOURCE_DIR}/scripts/embed ${CMAKE_SOURCE_DIR}/cmake/ui_build.cmake)

# scripts/embed rewrites the source only when the table changed; the stamp
# tells the build that the step ran, so an unchanged page recompiles nothing.
add_custom_command(
  OUTPUT ${CORVANE_UI_STAMP}
  BYPRODUCTS ${CORVANE_EMBEDDED_CPP} ${CORVANE_UI_DIST}/index.html
  COMMAND ${CMAKE_COMMAND}
    -DUI_DIR=${CORVANE_UI_DIR} -DOUT_DIR=${CORVANE_UI_DIST} -DEMBED_OUT=${CORVANE_EMBEDDED_CPP}
    -DNODE=${CORVANE_NODE} -DNPM=${CORVANE_NPM} -DEMBED=${CMAKE_SOURCE_DIR}/scripts/embed
    -P ${CMAKE_SOURCE_DIR}/cmake/ui_build.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${CORVANE_UI_STAMP}
  DEPENDS ${CORVANE_UI_INPUTS}
  COMMENT "Building the interface page and its embedded table"
  USES_TERMINAL
  VERBATIM)

set(CORVANE_EMBEDDED_SOURCES ${CORVANE_EMBEDDED_CPP} ${CORVANE_UI_STAMP})
