# Fails when one of FILES (a ;-list: the program and its modules) carries a
# library search path the dynamic loader could read as the working folder:
# an empty RUNPATH or RPATH entry, or one that is not absolute or $ORIGIN-based.
# A library planted where the program was started would be loaded and run.
# Usage: cmake -DFILES=<a;b;c> -P LoadPathGuard.cmake
foreach(file IN LISTS FILES)
  execute_process(COMMAND readelf -d "${file}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf could not read ${file}")
  endif()
  string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\)[^\n]*\\[[^]\n]*\\]" paths "${dynamic}")
  foreach(entry IN LISTS paths)
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" value "${entry}")
    # Split by hand: list(REPLACE) would drop empty entries.
    string(REPLACE ":" ";" parts "x${value}x")
    foreach(part IN LISTS parts)
      string(REGEX REPLACE "^x|x$" "" part "${part}")
      if(NOT part MATCHES "^(/|\\$ORIGIN|\\$\\{ORIGIN\\})")
        message(FATAL_ERROR "${file} searches libraries in the working folder: its search path is [${value}]")
      endif()
    endforeach()
  endforeach()
endforeach()
