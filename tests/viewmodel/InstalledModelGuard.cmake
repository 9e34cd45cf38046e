# Installs the language-identification model into a fresh prefix and fails
# unless it lands whole in the program's data folder, where the installed
# program looks for it.
# Usage: cmake -DBUILD=<build folder> -DPREFIX=<fresh folder> -DDATADIR=<share> -DSHA256=<hex> -P InstalledModelGuard.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}" --component language_id_model
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${output}")
endif()
set(model "${PREFIX}/${DATADIR}/quillorbit/lid.176.ftz")
if(NOT EXISTS "${model}")
  message(FATAL_ERROR "the model is not installed at ${model}")
endif()
file(SHA256 "${model}" installed)
file(REMOVE_RECURSE "${PREFIX}")
if(NOT installed STREQUAL SHA256)
  message(FATAL_ERROR "the installed model is not the pinned one (SHA-256 ${installed})")
endif()
