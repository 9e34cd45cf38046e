// Linked into every test and benchmark executable (quillorbit_add_test,
// quillorbit_add_benchmark). They are not the program, so nothing is found
// beside them: they name the build's module folder explicitly.
#include "core/ModuleLoader.h"

namespace {
const bool named = (setModuleDirectory(QStringLiteral(QUILLORBIT_MODULE_BUILD_DIR)), true);
} // namespace
