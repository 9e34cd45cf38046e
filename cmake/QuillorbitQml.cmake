# The program's QML modules. Each folder with views makes its library a QML
# module with one call:
#
#   quillorbit_add_qml_module(<target> URI Quillorbit.<Name>
#     [DEPENDENCIES QtQuick Quillorbit.<Other>...] [IMPORTS ...] [QML_FILES ...])
#
# (the arguments of qt_add_qml_module; VERSION 1.0 and the /qt/qml resource
# prefix are the default). It registers the module, compiles
# its QML (below) once the folder has added all its files, links the libraries
# of the Quillorbit modules it names, and adds its static plugin to
# `quillorbit_qml_modules`: the object library that imports every module's
# plugin (a generated QmlModules.cpp), which each executable that loads our
# QML links directly. At the end, every `import Quillorbit.<Name>` in a
# module's QML files must be the module itself or one it names.
#
# QML is compiled ahead of time by qmlcachegen: the files are parsed and
# checked at build time and load as ready byte code. Two choices keep the
# clean build as fast as it was without it (figures in docs/benchmarks.md):
# - byte code only, no generated C++ for bindings: Qt 6.4's compiler to C++
#   adds a large function per binding, and what it turns into C++ behaves
#   differently in corner cases from what the engine runs;
# - a module's compiled files build as one translation unit with its type
#   registrations, which read the same QML headers already: each generated
#   file is a data array behind those headers, and compiled one by one every
#   file paid about six processor seconds for the headers alone.
function(quillorbit_add_qml_module target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "URI;VERSION;RESOURCE_PREFIX"
                        "DEPENDENCIES;IMPORTS;QML_FILES;SOURCES;RESOURCES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quillorbit_add_qml_module(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_URI MATCHES "^Quillorbit\\.[A-Za-z]+$")
    message(FATAL_ERROR "quillorbit_add_qml_module(${target}): URI Quillorbit.<Name> expected, not '${ARG_URI}'")
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION 1.0)
  endif()
  if(NOT ARG_RESOURCE_PREFIX)
    set(ARG_RESOURCE_PREFIX /qt/qml)
  endif()
  set(passed URI ${ARG_URI} VERSION ${ARG_VERSION} RESOURCE_PREFIX ${ARG_RESOURCE_PREFIX})
  if(ARG_DEPENDENCIES)
    list(APPEND passed DEPENDENCIES ${ARG_DEPENDENCIES})
  endif()
  foreach(list IN ITEMS IMPORTS QML_FILES SOURCES RESOURCES)
    if(ARG_${list})
      list(APPEND passed ${list} ${ARG_${list}})
    endif()
  endforeach()
  qt_add_qml_module(${target} ${passed})

  set(named ${ARG_DEPENDENCIES} ${ARG_IMPORTS})
  list(FILTER named INCLUDE REGEX "^Quillorbit\\.")
  list(REMOVE_DUPLICATES named)
  set_target_properties(${target} PROPERTIES
    QUILLORBIT_QML_URI "${ARG_URI}"
    QUILLORBIT_QML_NAMED_MODULES "${named}")
  set_property(GLOBAL APPEND PROPERTY QUILLORBIT_QML_MODULES ${target})
  set_property(GLOBAL PROPERTY "QUILLORBIT_QML_TARGET_${ARG_URI}" ${target})

  # After the folder's last qt_target_qml_sources: the value of ${target}
  # now, not at the end of the folder.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _quillorbit_compile_qml [[${target}]])")
endfunction()

function(_quillorbit_compile_qml target)
  set_property(TARGET ${target} APPEND PROPERTY QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
  get_target_property(sources ${target} SOURCES)
  set(compiled "")
  foreach(source IN LISTS sources)
    if(source MATCHES "/\\.rcc/qmlcache/.*_qml\\.cpp$|_qmltyperegistrations\\.cpp$")
      list(APPEND compiled "${source}")
    endif()
  endforeach()
  if(compiled)
    set_source_files_properties(${compiled} PROPERTIES UNITY_GROUP "${target}_qml")
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endif()
endfunction()

# Called once, after every folder of src/: links each module to the modules
# it names, checks its imports, and generates `quillorbit_qml_modules`.
function(quillorbit_add_qml_plugin_imports)
  get_property(modules GLOBAL PROPERTY QUILLORBIT_QML_MODULES)
  set(plugins "")
  set(imports "")
  foreach(module IN LISTS modules)
    get_target_property(uri ${module} QUILLORBIT_QML_URI)
    get_target_property(named ${module} QUILLORBIT_QML_NAMED_MODULES)
    foreach(other IN LISTS named)
      get_property(other_target GLOBAL PROPERTY "QUILLORBIT_QML_TARGET_${other}")
      if(NOT other_target)
        message(FATAL_ERROR "${uri} (${module}) names ${other}, which no quillorbit_add_qml_module defines")
      endif()
      target_link_libraries(${module} PUBLIC ${other_target})
    endforeach()

    # Every module a QML file imports is named, or the linter and the
    # program's start find it only by chance (all modules share one folder).
    get_target_property(sources ${module} SOURCES)
    get_target_property(folder ${module} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.qml$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}")
      file(STRINGS "${source}" lines REGEX "^import +Quillorbit\\.[A-Za-z]+")
      foreach(line IN LISTS lines)
        string(REGEX MATCH "Quillorbit\\.[A-Za-z]+" imported "${line}")
        if(NOT imported STREQUAL uri AND NOT imported IN_LIST named)
          message(FATAL_ERROR "${source} imports ${imported}, but ${module} (${uri}) does not name it "
                              "in quillorbit_add_qml_module's DEPENDENCIES")
        endif()
      endforeach()
    endforeach()

    list(APPEND plugins ${module}plugin)
    string(REPLACE "." "_" plugin_class "${uri}")
    string(APPEND imports "Q_IMPORT_QML_PLUGIN(${plugin_class}Plugin)\n")
  endforeach()

  set(generated "${CMAKE_BINARY_DIR}/generated/QmlModules.cpp")
  file(CONFIGURE OUTPUT "${generated}" CONTENT
"// Generated by quillorbit_add_qml_plugin_imports (cmake/QuillorbitQml.cmake).
#include <QtQml/qqmlextensionplugin.h>

${imports}")
  add_library(quillorbit_qml_modules OBJECT "${generated}")
  target_link_libraries(quillorbit_qml_modules PUBLIC ${plugins} Qt6::Qml)
endfunction()
