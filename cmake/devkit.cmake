# The plugin author pack's fixed files, built into corvane_core.
#
# scripts/devkit reads src/extensions/devkit/, the plugin API typings in
# ui/plugins/ and the page's sources (for the English string list) and writes
# a C++ source; it needs only node, never the page build.

find_program(CORVANE_NODE node REQUIRED)

set(CORVANE_DEVKIT_CPP ${CMAKE_BINARY_DIR}/generated/devkit_files.cpp)
file(GLOB_RECURSE CORVANE_DEVKIT_INPUTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/extensions/devkit/*
  ${CMAKE_SOURCE_DIR}/ui/bridge/*.ts ${CMAKE_SOURCE_DIR}/ui/bridge/*.tsx
  ${CMAKE_SOURCE_DIR}/ui/common/*.ts ${CMAKE_SOURCE_DIR}/ui/common/*.tsx
  ${CMAKE_SOURCE_DIR}/ui/shell/*.ts ${CMAKE_SOURCE_DIR}/ui/shell/*.tsx
  ${CMAKE_SOURCE_DIR}/ui/i18n/*.ts ${CMAKE_SOURCE_DIR}/ui/i18n/*.tsx
  ${CMAKE_SOURCE_DIR}/ui/editor/*.ts ${CMAKE_SOURCE_DIR}/ui/editor/*.tsx
  ${CMAKE_SOURCE_DIR}/ui/settings/*.ts ${CMAKE_SOURCE_DIR}/ui/settings/*.tsx
  ${CMAKE_SOURCE_DIR}/ui/help/*.ts ${CMAKE_SOURCE_DIR}/ui/help/*.tsx
  ${CMAKE_SOURCE_DIR}/ui/plugins/*.ts ${CMAKE_SOURCE_DIR}/ui/plugins/*.tsx
  ${CMAKE_SOURCE_DIR}/ui/builtins/*.ts ${CMAKE_SOURCE_DIR}/ui/builtins/*.tsx)
list(APPEND CORVANE_DEVKIT_INPUTS ${CMAKE_SOURCE_DIR}/ui/main.tsx
  ${CMAKE_SOURCE_DIR}/scripts/devkit ${CMAKE_SOURCE_DIR}/scripts/embed)

add_custom_command(
  OUTPUT ${CORVANE_DEVKIT_CPP}
  COMMAND ${CORVANE_NODE} ${CMAKE_SOURCE_DIR}/scripts/devkit ${CMAKE_SOURCE_DIR} ${CORVANE_DEVKIT_CPP}
  COMMAND ${CMAKE_COMMAND} -E touch ${CORVANE_DEVKIT_CPP}
  DEPENDS ${CORVANE_DEVKIT_INPUTS}
  COMMENT "Building the plugin author pack's embedded files"
  VERBATIM)

target_sources(corvane_core PRIVATE ${CORVANE_DEVKIT_CPP})
