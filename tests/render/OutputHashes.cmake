# Runs cadenzor-render over every example and every fuzz seed, with each start
# option, and hashes what it writes: the raw frames and the events JSON on
# standard output, and the check's diagnostics, each with its exit code. Scores people already wrote must keep
# sounding the same, so any difference from the stored hashes fails.
#   cmake -DRENDER=... -DSOURCE_DIR=... -DHASHES=... [-DRECORD=ON] -P OutputHashes.cmake
set(WORK_DIR "${CMAKE_CURRENT_BINARY_DIR}/output-hashes")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(GLOB scores RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/examples/*.cdz" "${SOURCE_DIR}/fuzz/corpus/*")
list(SORT scores)
set(lines "")
foreach(score IN LISTS scores)
  foreach(option none --piano --organ)
    set(flags "")
    if(NOT option STREQUAL "none")
      set(flags "${option}")
    endif()
    foreach(mode frames events check)
      if(mode STREQUAL "frames")
        set(args -o -)
      elseif(mode STREQUAL "events")
        set(args --events -)
      else()
        set(args --check)
      endif()
      execute_process(COMMAND "${RENDER}" ${score} ${flags} ${args}
        WORKING_DIRECTORY "${SOURCE_DIR}"
        OUTPUT_FILE "${WORK_DIR}/output" ERROR_VARIABLE err RESULT_VARIABLE code)
      # The frames may hold zero bytes, which a CMake string cannot: hash the file.
      file(SHA256 "${WORK_DIR}/output" out)
      # The frames and the events are the score's sound and shape, which never
      # change; the check's diagnostics are its words, which may be improved.
      if(mode STREQUAL "check")
        string(SHA256 hash "${err}|${code}")
      else()
        string(SHA256 hash "${out}|${code}")
      endif()
      string(APPEND lines "${score} ${option} ${mode} ${hash}\n")
    endforeach()
  endforeach()
endforeach()

if(RECORD)
  file(WRITE "${HASHES}" "${lines}")
  return()
endif()
file(READ "${HASHES}" stored)
if(NOT stored STREQUAL lines)
  file(WRITE "${WORK_DIR}/now.txt" "${lines}")
  execute_process(COMMAND diff "${HASHES}" "${WORK_DIR}/now.txt")
  message(FATAL_ERROR "cadenzor-render's output differs from the stored hashes (diff above)")
endif()
