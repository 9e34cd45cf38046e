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
# Call at the end of a QML module's CMakeLists, after all its QML files.
function(quillorbit_compile_qml target)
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
