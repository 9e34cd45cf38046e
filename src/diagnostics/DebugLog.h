#pragma once

#include <QString>

// The one logging call of the application: a line "[time] [category] message"
// in the redacting runtime log. Never blocks the caller; safe from any thread
// (audio threads call it).
void debugLog(const QString& category, const QString& message);
