#pragma once

#include <QString>
#include <QStringList>

// The program keeps the libraries its first screen does not need (the PDF and
// image readers, the sound server client, the speech engines) in modules of
// its own, loaded on first use: a run that never uses them never maps them.
// A module's log lines go through the function it is given.
using ModuleLogFunction = void (*)(const QString& category, const QString& message);

// Where a module file may be: next to the running program (as in the build
// tree), then in the modules' folder under the program's install prefix.
// Never the working folder, never a path fixed when the program was built.
// After setModuleDirectory(), that folder alone.
QStringList moduleCandidates(const QString& fileName);

// Where a data file of the program (the language-identification model) may
// be: next to the running program (as in the build tree), then in the data
// folder under its install prefix; after setModuleDirectory(), that folder
// alone, where the build puts its copy too.
QStringList dataFileCandidates(const QString& fileName);

// For executables that are not the program (tests, benchmarks): the folder
// of the build's modules, named explicitly before the first load. Empty:
// back to the program's own places.
void setModuleDirectory(const QString& directory);

// Loads the first of `paths` that exists, is a whole shared object for this
// machine, carries this build's module stamp and loads; returns its `entry`
// symbol. Null when none does, each reason in the log through `log` under
// `category`: a truncated file or a module of another build is refused
// before it is mapped, like a missing one. A loaded module stays loaded.
void* loadModuleEntry(const QStringList& paths, const char* entry, const QString& category,
                      const QString& moduleName, ModuleLogFunction log);

// Whether one of `paths` is there, without loading it.
bool moduleFileExists(const QStringList& paths);

// Inside a module only (ModuleDebugLog.cpp): where its debugLog lines go.
void setModuleLog(ModuleLogFunction log);
