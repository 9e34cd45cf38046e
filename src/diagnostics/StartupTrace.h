#pragma once

#include <QString>

class AppPaths;

// Appends "[time] message" to "startup-bootstrap.log" in the logs folder and
// returns when the line is on disk (or given up). Not redacted, line breaks
// kept. Main thread only; failures are swallowed.
void appendStartupBootstrapLog(const QString& message);
void appendStartupBootstrapLog(const AppPaths& paths, const QString& message);
