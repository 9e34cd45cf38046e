#pragma once

#include "models/LiveItems.h"
#include "speech/SpeechEngine.h"

#include <deque>
#include <optional>

// Turns engine results into transcript updates in one of the two delivery
// styles. Cumulative (the legacy back end): each update carries what was
// recognised in the run so far, its oldest utterances left out once long.
// Ranged (the analyzer back end): each update covers one utterance, placed on
// the session's time line by its word timings.
class TranscriptAdapter {
public:
    enum class Style { cumulative, ranged };

    struct Output {
        SpeechTranscriptUpdate update;
        QString logLine; // category "asr-result"
    };

    // `timelineOffsetSeconds` moves this run's times after every earlier run's.
    TranscriptAdapter(Style style, double timelineOffsetSeconds);

    // None for a result whose trimmed text is empty, except a final one that
    // ends a live tail shown since the last final: it closes that tail (the
    // last final range again, or the committed text as final).
    std::optional<Output> adapt(const SpeechEngineResult& result);

    // A time in seconds only when it is finite and not negative.
    static std::optional<double> seconds(double value);
    // "%.2f", or "nil" for none.
    static QString formatSeconds(std::optional<double> value);
    // The first 160 characters of a text, as log lines show user texts.
    static QString logPrefix(const QString& text);

private:
    Style m_style;
    double m_offset;
    // Finished utterances of a cumulative run, the most recent only: once they
    // pass `committedLimit` characters the oldest go, down to half of it, so
    // an update never carries (nor joins) a whole long session.
    std::deque<QString> m_finals;
    QString m_committed; // m_finals joined
    bool m_liveShown = false; // a partial went out since the last final
    std::optional<SpeechTranscriptUpdate> m_lastRangedFinal;
    static constexpr qsizetype committedLimit = 4000;
};
