# Runs with `cmake -P` from the custom command of cmake/ui.cmake.
# Inputs: UI_DIR, OUT_DIR, EMBED_OUT, NODE, NPM, EMBED.

foreach(var UI_DIR OUT_DIR EMBED_OUT NODE NPM EMBED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ui_build.cmake: ${var} is not set")
  endif()
endforeach()

# Several build folders may build the page at once; they share ui/node_modules.
file(LOCK ${UI_DIR}/.build-lock GUARD PROCESS TIMEOUT 900 RESULT_VARIABLE lock_result)
if(NOT lock_result STREQUAL "0")
  message(FATAL_ERROR "ui_build.cmake: could not lock ${UI_DIR}/.build-lock: ${lock_result}")
endif()

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE result)
  if(NOT result STREQUAL "0")
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "ui_build.cmake: `${command}` failed: ${result}")
  endif()
endfunction()

# npm ci writes node_modules/.package-lock.json; a lock file newer than it
# means the installed packages are stale.
set(installed ${UI_DIR}/node_modules/.package-lock.json)
if(NOT EXISTS ${installed} OR ${UI_DIR}/package-lock.json IS_NEWER_THAN ${installed})
  run(${NPM} ci --no-audit --no-fund)
endif()

# The page, then its unit tests (which also see Node's types).
run(${NODE} ${UI_DIR}/node_modules/typescript/bin/tsc --noEmit -p ${UI_DIR})
run(${NODE} ${UI_DIR}/node_modules/typescript/bin/tsc --noEmit -p ${UI_DIR}/test)
run(${NODE} ${UI_DIR}/node_modules/vite/bin/vite.js build --logLevel warn --outDir ${OUT_DIR} --emptyOutDir)
run(${NODE} ${EMBED} ${OUT_DIR} ${EMBED_OUT})
