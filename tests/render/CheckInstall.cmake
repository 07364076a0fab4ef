# Installs the build into a scratch prefix and checks that the programs and
# their manual pages arrive where `cmake --install` puts them.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(installed bin/cadenzor bin/cadenzor-render bin/cadenzor-live ${MANDIR}/man1/cadenzor.1
                  ${MANDIR}/man1/cadenzor-render.1 ${MANDIR}/man1/cadenzor-live.1)
  if(NOT EXISTS "${PREFIX}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
foreach(page cadenzor cadenzor-render cadenzor-live)
  file(READ "${PREFIX}/${MANDIR}/man1/${page}.1" text)
  if(NOT text MATCHES "^\\.TH ")
    message(FATAL_ERROR "${page}.1 is not a manual page")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
