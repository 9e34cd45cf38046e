# quillorbit_add_test(<name> SOURCES ... [LIBS ...] [LABELS unit|integration|window|e2e] [TIMEOUT s]
#                     [PROPERTIES <test property> <value>...]
#                     [DECODE_CASES <gtest filter> DECODE_TIMEOUT s])
# One GoogleTest executable; its cases are discovered at test time so the
# build never runs test binaries. The cases DECODE_CASES matches are labelled
# "decode" instead, with their own timeout: each decodes minutes of speech at
# full tilt, so the runners take them two at once.
include(GoogleTest)
find_package(GTest REQUIRED)

function(quillorbit_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;DECODE_CASES;DECODE_TIMEOUT" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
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
  set(rest "")
  if(ARG_DECODE_CASES)
    set(rest TEST_FILTER "-${ARG_DECODE_CASES}")
    set(decode_properties LABELS decode TIMEOUT ${ARG_DECODE_TIMEOUT} ${ARG_PROPERTIES}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      NO_PRETTY_VALUES
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${ARG_DECODE_CASES}"
      PROPERTIES ${decode_properties})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    ${rest}
    PROPERTIES ${properties})
endfunction()

# The screens the windows are drawn and used on, as size@scale: 1366 × 768,
# 1920 × 1080 and 2560 × 1440 at display scales 1.0, 1.4 and 1.8, and the
# screens a student meets at other scales.
set(QUILLORBIT_TEST_SCREENS)
foreach(screen 1366x768 1920x1080 2560x1440)
  foreach(scale 1.0 1.4 1.8)
    list(APPEND QUILLORBIT_TEST_SCREENS "${screen}@${scale}")
  endforeach()
endforeach()
list(APPEND QUILLORBIT_TEST_SCREENS 1920x1080@1.25 2560x1440@2.0 3840x2160@1.0 3840x2160@2.0)

# quillorbit_add_screen_tests(<executable> <name prefix> <timeout>)
# One run of the executable per screen above, named
# <prefix>_<size>_scale_<percent> (labelled window), each with the screen
# in $QUILLORBIT_TEST_SCREEN and its scale in QT_SCALE_FACTOR: an executable
# whose main starts a private X server of that size. <timeout> is for the
# screens up to 2560 × 1440; 3840 × 2160 gets three times as long.
function(quillorbit_add_screen_tests executable prefix timeout)
  foreach(entry ${QUILLORBIT_TEST_SCREENS})
    string(REPLACE "@" ";" parts "${entry}")
    list(GET parts 0 screen)
    list(GET parts 1 scale)
    set(percent "${scale}")
    if(percent MATCHES "^[0-9]\\.[0-9]$")
      string(APPEND percent "0")
    endif()
    string(REPLACE "." "" percent "${percent}")
    # Four times the pixels of 1920 × 1080 to draw, compare and save: the
    # gallery took 1.8 times as long there, 2.1 times the processor time.
    set(screen_timeout ${timeout})
    if(screen STREQUAL "3840x2160")
      math(EXPR screen_timeout "${timeout} * 3")
    endif()
    add_test(NAME ${prefix}_${screen}_scale_${percent} COMMAND ${executable})
    set_tests_properties(${prefix}_${screen}_scale_${percent} PROPERTIES
      LABELS window TIMEOUT ${screen_timeout}
      ENVIRONMENT "QUILLORBIT_TEST_SCREEN=${screen};QT_SCALE_FACTOR=${scale}")
  endforeach()
endfunction()
