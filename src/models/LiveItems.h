#pragma once

#include "models/AudioFailureReason.h"
#include "models/EnumSupport.h"

#include <QObject>
#include <QUuid>

#include <optional>

// Immutable records that carry live data while a session runs: the overlays'
// display items, on-device translation jobs and the recogniser's events.
// None of them is stored or sent.

struct TeacherPanelItem {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString primaryText MEMBER primaryText CONSTANT)
    Q_PROPERTY(QString secondaryText MEMBER secondaryText CONSTANT)
    Q_PROPERTY(bool isLive MEMBER isLive CONSTANT)

public:
    QString id;
    QString primaryText;
    QString secondaryText;
    bool isLive = false;
    friend bool operator==(const TeacherPanelItem&, const TeacherPanelItem&) = default;
};

struct AnswerPanelItem {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString primaryText MEMBER primaryText CONSTANT)
    Q_PROPERTY(QString secondaryText MEMBER secondaryText CONSTANT)
    Q_PROPERTY(bool isLive MEMBER isLive CONSTANT)

public:
    QString id;
    QString primaryText;
    QString secondaryText;
    bool isLive = false; // true while the answer still streams
    friend bool operator==(const AnswerPanelItem&, const AnswerPanelItem&) = default;
};

struct LectureTranscriptItem {
    QString id;
    QString sourceText;
    QString targetText;
    bool isLive = false;
    // The languages the texts are in, by display name; "" when they are the
    // pair's in use (the live item, a row kept from before rows knew theirs).
    QString sourceLanguageName{};
    QString targetLanguageName{};
    friend bool operator==(const LectureTranscriptItem&, const LectureTranscriptItem&) = default;
};

struct TranscriptFeedItem {
    QString id;
    QString question;
    QString translation;
    QString shortAnswer;
    QString answerTranslation;
    bool isLive = false;
    // The language both translations are in; "" when unknown.
    QString translationLanguageName{};
    // Its translation was asked for and had not come when the session ended.
    bool translationPending = false;
    friend bool operator==(const TranscriptFeedItem&, const TranscriptFeedItem&) = default;
};

// What a translation result is for. Equal when the same case with equal payloads.
class LocalTranslationRequestContext {
public:
    enum class Kind { lectureLivePreview, lectureCommittedTurn, standard, feedBoundary, questionTurn };

    LocalTranslationRequestContext() = default;
    static LocalTranslationRequestContext standard() { return {}; }
    static LocalTranslationRequestContext lectureLivePreview(QString sourceText);
    static LocalTranslationRequestContext lectureCommittedTurn(QUuid turnID);
    // An answered question's own text, for its turn alone.
    static LocalTranslationRequestContext questionTurn(QUuid turnID);
    bool isForTurn() const { return m_kind == Kind::lectureCommittedTurn || m_kind == Kind::questionTurn; }
    // The drama feed's committed transcript, translated again after its
    // target changed; the payload is the committed transcript as it stood.
    static LocalTranslationRequestContext feedBoundary(QString committedTranscript);

    Kind kind() const { return m_kind; }
    // Payload of lectureLivePreview and feedBoundary; empty otherwise.
    const QString& sourceText() const { return m_sourceText; }
    // Payload of lectureCommittedTurn and questionTurn; null otherwise.
    const QUuid& turnID() const { return m_turnID; }

    friend bool operator==(const LocalTranslationRequestContext&, const LocalTranslationRequestContext&) = default;

private:
    Kind m_kind = Kind::standard;
    QString m_sourceText;
    QUuid m_turnID;
};

// One on-device translation job; the driver reports its result with `id`.
struct LocalTranslationRequest {
    QUuid id = QUuid::createUuid();
    QString text;
    LocalTranslationRequestContext context;
    // The language pair's generation it was handed out under (set by the view model).
    quint64 pairGeneration = 0;

    static LocalTranslationRequest make(QString text,
                                        LocalTranslationRequestContext context = LocalTranslationRequestContext::standard())
    {
        LocalTranslationRequest request;
        request.text = std::move(text);
        request.context = std::move(context);
        return request;
    }

    // The queue's notion of the same job: equal texts, contexts and pair generations, whatever the ids.
    bool isSameJob(const LocalTranslationRequest& other) const
    {
        return text == other.text && context == other.context && pairGeneration == other.pairGeneration;
    }

    friend bool operator==(const LocalTranslationRequest&, const LocalTranslationRequest&) = default;
};

// Why the question pipeline started or restarted an answer.
enum class QuestionReadinessTrigger { punctuation, pause, final, answerLengthChanged };

template <>
struct JsonEnum<QuestionReadinessTrigger> {
    static constexpr std::pair<QuestionReadinessTrigger, std::string_view> values[] = {
        {QuestionReadinessTrigger::punctuation, "punctuation"},
        {QuestionReadinessTrigger::pause, "pause"},
        {QuestionReadinessTrigger::final, "final"},
        {QuestionReadinessTrigger::answerLengthChanged, "answerLengthChanged"}};
};

// cumulative: the text replaces the previous update's text. rangedVolatile: the
// text covers one stretch of audio given by the range fields.
enum class SpeechTranscriptDeliveryStyle { cumulative, rangedVolatile };

// The case name, as log lines print it.
QString caseName(SpeechTranscriptDeliveryStyle style);

struct SpeechTranscriptUpdate {
    QString text;
    bool isFinal = false;
    SpeechTranscriptDeliveryStyle deliveryStyle = SpeechTranscriptDeliveryStyle::cumulative;
    std::optional<double> rangeStartSeconds;
    std::optional<double> rangeDurationSeconds;
    // The recogniser does not vouch for where this text's sentences end: our
    // sentence stage guessed its marks from pauses in a partial result, or cut
    // this final one while the engine's utterance went on. False when the
    // engine punctuated the text itself, or when a final result ends its
    // utterance (the engine heard the speaker stop).
    bool sentenceEndGuessed = false;
};

// What the recogniser reports through its event callback.
class SpeechEvent {
public:
    enum class Kind { transcript, availabilityChanged, failure };

    static SpeechEvent transcript(SpeechTranscriptUpdate update);
    static SpeechEvent availabilityChanged(bool available);
    // `cause`: the sound server's or engine's own words behind the message,
    // for the log and for recognising known failures; never shown.
    // `reason`: what the recovery decides on.
    static SpeechEvent failure(QString message, QString cause = {},
                               AudioFailureReason reason = AudioFailureReason::other);

    Kind kind() const { return m_kind; }
    // Meaningful for the matching kind only.
    const SpeechTranscriptUpdate& update() const { return m_update; }
    bool isAvailable() const { return m_available; }
    const QString& failureMessage() const { return m_failureMessage; }
    const QString& failureCause() const { return m_failureCause; }
    AudioFailureReason failureReason() const { return m_failureReason; }

private:
    Kind m_kind = Kind::failure;
    SpeechTranscriptUpdate m_update;
    bool m_available = false;
    QString m_failureMessage;
    QString m_failureCause;
    AudioFailureReason m_failureReason = AudioFailureReason::other;
};
