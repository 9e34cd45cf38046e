#pragma once

#include <QString>

#include <initializer_list>

// The program keeps the libraries its first screen does not need (the PDF and
// image readers, the sound server client, the speech engines) in modules of
// its own, loaded on first use: a run that never uses them never maps them.
// A module's log lines go through the function it is given.
using ModuleLogFunction = void (*)(const QString& category, const QString& message);

// Loads the first of `paths` that exists and loads (the build's own copy
// first, for tests and `make run`, then the installed one) and returns its
// `entry` symbol; null when none does, the reason in the log under
// `category`. A loaded module stays loaded.
void* loadModuleEntry(std::initializer_list<const char*> paths, const char* entry, const QString& category,
                      const QString& moduleName);

// Whether one of `paths` is there, without loading it.
bool moduleFileExists(std::initializer_list<const char*> paths);

// Inside a module only (ModuleDebugLog.cpp): where its debugLog lines go.
void setModuleLog(ModuleLogFunction log);
