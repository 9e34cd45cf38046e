# Fails when the program links, by name, a library only a session needs: the
# sound server client, the recogniser, the resampler and fastText (and what
# they bring) belong in the speech modules, loaded on first use.
# Usage: cmake -DPROGRAM=<path> -P StartLibrariesGuard.cmake
execute_process(COMMAND readelf -d "${PROGRAM}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "no NEEDED entries in ${PROGRAM}: not a dynamic executable?")
endif()
set(found "")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" library "${entry}")
  if(library MATCHES "pocketsphinx|sphinxbase|pulse|sndfile|soxr|fasttext|lapack|blas|gfortran|quadmath")
    list(APPEND found "${library}")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "the program links at start what only a session needs: ${found}")
endif()
