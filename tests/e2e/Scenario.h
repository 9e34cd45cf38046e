#pragma once

#include "LiveHarness.h"

#include "models/AppPreferences.h"
#include "models/ConversationHistory.h"
#include "viewmodel/AppViewModel.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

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

// An interview prepared from a one-line résumé, as the user would.
inline ::testing::AssertionResult prepareInterview(LiveHarness& live)
{
    AppViewModel& vm = live.vm();
    live.setPickedFiles({live.writeMaterial(QStringLiteral("resume.txt"), "Robotics engineer.\n")});
    vm.importInterviewResumeDocument();
    if (auto read = live.waitFor([&] { return !vm.isInterviewMaterialProcessing(); }, "the resume to be read"); !read)
        return read;
    vm.prepareCurrentModeSession();
    return live.waitFor([&] { return vm.interviewPreparationState() == PreparationStageState::ready; }, "the preparation");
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

// The committed turns' recognised words, for comparing with what was said.
inline QString committedText(const std::vector<ConversationTurn>& turns)
{
    QStringList parts;
    for (const ConversationTurn& turn : turns)
        parts.append(turn.question);
    return plainWords(parts.join(QLatin1Char(' ')));
}

inline bool allTranslated(const std::vector<ConversationTurn>& turns)
{
    return std::all_of(turns.begin(), turns.end(),
                       [](const ConversationTurn& turn) { return !turn.translation.trimmed().isEmpty(); });
}

} // namespace Scenario
