# Installs the build into a scratch prefix for the editor tests and checks
# that the language server and the Vim files arrive where editors look for them.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(installed ${BINDIR}/cadenzor-render ${BINDIR}/cadenzor-lsp
                  ${DATADIR}/vim/vimfiles/ftdetect/cadenzor.vim ${DATADIR}/vim/vimfiles/ftplugin/cadenzor.vim
                  ${DATADIR}/vim/vimfiles/syntax/cadenzor.vim ${DATADIR}/vim/vimfiles/compiler/cadenzor.vim)
  if(NOT EXISTS "${PREFIX}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
