# Installs the build into a scratch prefix and checks that the programs,
# their manual pages and shell completions, the language guide and the
# examples arrive where `cmake --install` puts them.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(installed bin/cadenzor bin/cadenzor-render bin/cadenzor-live bin/cadenzor-lsp ${MANDIR}/man1/cadenzor.1
                  ${MANDIR}/man1/cadenzor-render.1 ${MANDIR}/man1/cadenzor-live.1 ${MANDIR}/man1/cadenzor-lsp.1
                  ${DOCDIR}/score-language.md ${DOCDIR}/examples/ode-to-joy.cdz
                  ${DATADIR}/bash-completion/completions/cadenzor
                  ${DATADIR}/bash-completion/completions/cadenzor-render
                  ${DATADIR}/bash-completion/completions/cadenzor-live
                  ${DATADIR}/bash-completion/completions/cadenzor-lsp
                  ${DATADIR}/zsh/site-functions/_cadenzor-render ${DATADIR}/zsh/site-functions/_cadenzor-live
                  ${DATADIR}/zsh/site-functions/_cadenzor-lsp ${DATADIR}/zsh/site-functions/_cadenzor
                  ${DATADIR}/fish/vendor_completions.d/cadenzor-render.fish
                  ${DATADIR}/fish/vendor_completions.d/cadenzor-live.fish
                  ${DATADIR}/fish/vendor_completions.d/cadenzor-lsp.fish
                  ${DATADIR}/fish/vendor_completions.d/cadenzor.fish
                  ${DATADIR}/fish/vendor_functions.d/__cadenzor_files_ending.fish)
  if(NOT EXISTS "${PREFIX}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
foreach(page cadenzor cadenzor-render cadenzor-live cadenzor-lsp)
  file(READ "${PREFIX}/${MANDIR}/man1/${page}.1" text)
  if(NOT text MATCHES "^\\.TH ")
    message(FATAL_ERROR "${page}.1 is not a manual page")
  endif()
  foreach(section ENVIRONMENT "SEE ALSO")
    if(NOT text MATCHES "\n\\.SH ${section}\n")
      message(FATAL_ERROR "${page}.1 has no ${section} section")
    endif()
  endforeach()
endforeach()
file(GLOB examples "${SOURCE_DIR}/examples/*.cdz")
file(GLOB installedExamples "${PREFIX}/${DOCDIR}/examples/*.cdz")
list(LENGTH examples exampleCount)
list(LENGTH installedExamples installedCount)
if(NOT exampleCount EQUAL installedCount)
  message(FATAL_ERROR "installed ${installedCount} of the ${exampleCount} examples")
endif()
# Each completion defines its function and binds it to its program.
foreach(program cadenzor cadenzor-render cadenzor-live cadenzor-lsp)
  execute_process(COMMAND bash -O extglob -c "source '${PREFIX}/${DATADIR}/bash-completion/completions/${program}' && complete -p ${program}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE bound ERROR_VARIABLE bound)
  if(NOT result EQUAL 0 OR NOT bound MATCHES "-F _")
    message(FATAL_ERROR "the completion for ${program} binds nothing: ${bound}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
