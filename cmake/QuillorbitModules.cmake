# quillorbit_add_module(<name> SOURCES ... [LIBS ...])
# A module the program loads on first use (src/core/ModuleLoader.h). It is
# built next to the program, where the program looks for it in the build
# tree, and installed where the installed program looks for it. It carries
# the module's side of the loader (its log and this build's stamp) and
# exports nothing but its entry.
include(GNUInstallDirs)

function(quillorbit_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${QUILLORBIT_PROGRAM_DIR}")
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PRIVATE quillorbit_module_support ${ARG_LIBS})
  install(TARGETS ${name} LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}/quillorbit")
endfunction()
