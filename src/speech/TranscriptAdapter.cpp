/*
 * Turns each engine result into at most one transcript update with its log line, in the delivery
 * style fixed at construction. Partials are shown but not stored; finals are remembered, as joined
 * text in cumulative style or as the last range in ranged style. That memory serves to end a shown
 * partial when the engine closes the utterance with empty text. Results must therefore arrive in
 * engine order, on one adapter per run.
 */
#include "speech/TranscriptAdapter.h"

#include "core/TextUtils.h"

#include <QStringList>

#include <cmath>
#include <utility>

TranscriptAdapter::TranscriptAdapter(Style style, double timelineOffsetSeconds)
    : m_style(style)
    , m_offset(timelineOffsetSeconds)
{
}

std::optional<double> TranscriptAdapter::seconds(double value)
{
    if (!std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

QString TranscriptAdapter::formatSeconds(std::optional<double> value)
{
    return value ? QString::asprintf("%.2f", *value) : QStringLiteral("nil");
}

QString TranscriptAdapter::logPrefix(const QString& text)
{
    return TextUtils::graphemePrefix(text, 160);
}

std::optional<TranscriptAdapter::Output> TranscriptAdapter::adapt(const SpeechEngineResult& result)
{
    const QString text = TextUtils::trimmed(result.text);
    const QString finalFlag = result.isFinal ? QStringLiteral("true") : QStringLiteral("false");
    // The flag is cleared only when the result is empty and final, so a second empty final in a
    // row closes nothing.
    const bool closesLiveTail = text.isEmpty() && result.isFinal && std::exchange(m_liveShown, false);
    if (!text.isEmpty())
        m_liveShown = !result.isFinal;
    if (m_style == Style::cumulative) {
        // With nothing committed yet there is no text to repeat as final, so the result falls
        // through and yields no update.
        if (closesLiveTail && !m_committed.isEmpty()) {
            Output out;
            out.update = SpeechTranscriptUpdate{m_committed, true, SpeechTranscriptDeliveryStyle::cumulative,
                                                std::nullopt, std::nullopt};
            out.logLine = QStringLiteral("legacy final=true text=") + logPrefix(m_committed);
            return out;
        }
        if (text.isEmpty())
            return std::nullopt;
        // A partial is joined to the committed text without being stored, so the next partial
        // replaces it instead of piling up.
        const QString whole = m_committed.isEmpty() ? text : m_committed + QLatin1Char(' ') + text;
        if (result.isFinal) {
            m_finals.push_back(text);
            m_committed = whole;
            if (m_committed.size() > committedLimit) {
                qsizetype kept = m_committed.size();
                // Each dropped utterance takes its joining space with it, and the newest always
                // stays. With finals of 99 characters, the 41st makes 4099; dropping 21 of them
                // leaves 20, or 1999 characters. The update below still carries the untrimmed
                // text, as whole was built earlier.
                while (m_finals.size() > 1 && kept > committedLimit / 2) {
                    kept -= m_finals.front().size() + 1;
                    m_finals.pop_front();
                }
                QStringList recent(m_finals.begin(), m_finals.end());
                m_committed = recent.join(QLatin1Char(' '));
            }
        }
        Output out;
        out.update = SpeechTranscriptUpdate{whole, result.isFinal, SpeechTranscriptDeliveryStyle::cumulative,
                                            std::nullopt, std::nullopt, result.sentenceEndGuessed};
        out.logLine = QStringLiteral("legacy final=") + finalFlag + QStringLiteral(" text=") + logPrefix(whole);
        return out;
    }

    if (closesLiveTail && m_lastRangedFinal) {
        Output out;
        out.update = *m_lastRangedFinal;
        out.update.sentenceEndGuessed = false; // the utterance ended here
        out.logLine = QStringLiteral("analyzer final=true start=") + formatSeconds(out.update.rangeStartSeconds)
            + QStringLiteral(" dur=") + formatSeconds(out.update.rangeDurationSeconds) + QStringLiteral(" text=")
            + logPrefix(out.update.text);
        return out;
    }
    if (text.isEmpty())
        return std::nullopt;
    std::optional<double> start;
    std::optional<double> duration;
    if (!result.words.empty()) {
        const auto& first = result.words.front();
        const auto& last = result.words.back();
        start = seconds(first.startSeconds);
        // Checked before and after the shift, so an offset cannot turn a negative engine time into
        // a valid one. A start of 1.5 with an offset of 10 gives 11.5.
        if (start)
            start = seconds(*start + m_offset);
        // From the first word's start to the last word's end, pauses included; the offset plays no
        // part.
        duration = seconds(last.startSeconds + last.durationSeconds - first.startSeconds);
    }
    Output out;
    out.update = SpeechTranscriptUpdate{text, result.isFinal, SpeechTranscriptDeliveryStyle::rangedVolatile, start,
                                        duration, result.sentenceEndGuessed};
    if (result.isFinal)
        m_lastRangedFinal = out.update;
    out.logLine = QStringLiteral("analyzer final=") + finalFlag + QStringLiteral(" start=") + formatSeconds(start)
        + QStringLiteral(" dur=") + formatSeconds(duration) + QStringLiteral(" text=") + logPrefix(text);
    return out;
}
