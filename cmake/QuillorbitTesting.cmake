# quillorbit_add_test(<name> SOURCES ... [LIBS ...] [LABELS unit|integration|window|e2e] [TIMEOUT s]
#                     [PROPERTIES <test property> <value>...])
# One GoogleTest executable; its cases are discovered at test time so the
# build never runs test binaries.
include(GoogleTest)
find_package(GTest REQUIRED)

function(quillorbit_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # Window tests take the platform from the runner (xcb under Xvfb); forcing
  # offscreen on them here would override it.
  set(properties LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
  if(NOT "window" IN_LIST ARG_LABELS)
    list(APPEND properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  # The sanitizer pass runs no window, e2e or journey tests (they need a
  # display, a sound server, real time or the program): not built there, the
  # target kept for settings made after this call.
  set(skipped "")
  if(QUILLORBIT_SANITIZE AND ("window" IN_LIST ARG_LABELS OR "e2e" IN_LIST ARG_LABELS
                              OR "journey" IN_LIST ARG_LABELS))
    set(skipped EXCLUDE_FROM_ALL)
  endif()
  add_executable(${name} ${skipped} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE quillorbit_test_support quillorbit_built_modules ${ARG_LIBS})
  if(skipped)
    return()
  endif()
  # A parameterised case is named by its suite's name generator alone: the
  # printed parameter would add raw bytes (addresses too) that change per run.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
