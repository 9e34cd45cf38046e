#pragma once

#include "LiveHarness.h"

#include "models/AppPreferences.h"

#include <QCoreApplication>
#include <QFile>

// What the scenarios share: the stored preferences of a mode with its
// language pair, and an address per account.
namespace Scenario {

inline AppPreferences preferences(AppMode mode, const SupportedTranslationLanguage& source,
                                  const SupportedTranslationLanguage& target)
{
    AppPreferences preferences;
    preferences.mode = mode;
    const TranslationPair pair{source, target};
    // Defence, interview and lecture share one pair; drama keeps its own.
    if (mode == AppMode::drama) {
        preferences.dramaTranslationPair = pair;
    } else {
        preferences.preTranslationPair = pair;
        preferences.interviewTranslationPair = pair;
        preferences.lectureTranslationPair = pair;
    }
    return preferences;
}

inline QString uniqueEmail(const char* scenario)
{
    static int counter = 0;
    return QStringLiteral("%1-%2-%3@example.com")
        .arg(QLatin1String(scenario))
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

inline QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace Scenario
