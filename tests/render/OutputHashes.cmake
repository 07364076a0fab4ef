# Runs cadenzor-render over every example and every fuzz seed, with each start
# option, and hashes what it writes: the raw frames and the events JSON on
# standard output, and the check's diagnostics, each with its exit code. Scores people already wrote must keep
# sounding the same, so any difference from the stored hashes fails.
# The events' parts are hashed as they were before the map of places joined
# them: the output cut where "places" begins and closed again. The whole
# events output, places included, is hashed into PLACES_HASHES.
#   cmake -DRENDER=... -DSOURCE_DIR=... -DHASHES=... -DPLACES_HASHES=... [-DRECORD=ON] -P OutputHashes.cmake
set(WORK_DIR "${CMAKE_CURRENT_BINARY_DIR}/output-hashes")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(GLOB scores RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/examples/*.cdz" "${SOURCE_DIR}/fuzz/corpus/*")
list(SORT scores)
set(lines "")
set(place_lines "")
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
      elseif(mode STREQUAL "events")
        string(APPEND place_lines "${score} ${option} ${out}|${code}\n")
        file(READ "${WORK_DIR}/output" events_text)
        string(FIND "${events_text}" ",\"places\":[" places)
        if(places GREATER -1)
          string(SUBSTRING "${events_text}" 0 ${places} parts)
          string(SHA256 out "${parts}}\n")
        endif()
        string(SHA256 hash "${out}|${code}")
      else()
        string(SHA256 hash "${out}|${code}")
      endif()
      string(APPEND lines "${score} ${option} ${mode} ${hash}\n")
    endforeach()
  endforeach()
endforeach()

if(RECORD)
  file(WRITE "${HASHES}" "${lines}")
  file(WRITE "${PLACES_HASHES}" "${place_lines}")
  return()
endif()
foreach(kind IN ITEMS "" PLACES_)
  set(stored_file "${${kind}HASHES}")
  if(kind STREQUAL "")
    set(now "${lines}")
  else()
    set(now "${place_lines}")
  endif()
  file(READ "${stored_file}" stored)
  if(NOT stored STREQUAL now)
    file(WRITE "${WORK_DIR}/now.txt" "${now}")
    execute_process(COMMAND diff "${stored_file}" "${WORK_DIR}/now.txt")
    message(FATAL_ERROR "cadenzor-render's output differs from the hashes in ${stored_file} (diff above)")
  endif()
endforeach()
