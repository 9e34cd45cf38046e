#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

// What an on-device translation engine says about one ordered pair.
enum class TranslationPairStatus {
    installed,     // it translates now
    needsDownload, // a language pack can be installed for it
    unsupported,
};

enum class TranslationErrorKind {
    notInstalled,
    unsupportedLanguagePairing,
    unsupportedSourceLanguage,
    unsupportedTargetLanguage,
    other,
};

struct TranslationError {
    TranslationErrorKind kind = TranslationErrorKind::other;
    QString description; // the engine's own words; shown when no fixed text applies
};

// The one result of a translation or a preparation: a text, or an error.
class TranslationOutcome {
public:
    static TranslationOutcome success(QString text) { return TranslationOutcome(std::move(text)); }
    static TranslationOutcome failure(TranslationErrorKind kind, QString description)
    {
        return TranslationOutcome(TranslationError{kind, std::move(description)});
    }

    bool isSuccess() const { return m_text.has_value(); }
    const QString& text() const { return *m_text; }
    const TranslationError& error() const { return m_error; }

private:
    explicit TranslationOutcome(QString text)
        : m_text(std::move(text))
    {
    }
    explicit TranslationOutcome(TranslationError error)
        : m_error(std::move(error))
    {
    }
    std::optional<QString> m_text;
    TranslationError m_error;
};

// Which of the view model's two translation streams a request belongs to; an
// engine keeps them apart so the answer never waits behind the transcript.
enum class TranslationChannel { transcript, answer };

// The on-device translator. Languages are translation identifiers ("en", "fr",
// "zh-TW"). Implementations run the work on their own threads.
class TranslationEngine {
public:
    using Completion = std::function<void(const TranslationOutcome&)>;

    TranslationEngine() = default;
    TranslationEngine(const TranslationEngine&) = delete;
    TranslationEngine& operator=(const TranslationEngine&) = delete;
    virtual ~TranslationEngine() = default;

    // Every language that occurs in an installed or installable pair.
    virtual QStringList supportedLanguages() const = 0;
    // Cheap, cannot fail, callable from any thread.
    virtual TranslationPairStatus status(const QString& source, const QString& target) const = 0;
    // False while a pair that needs a download still reads as unsupported
    // (the list of installable packs is not known yet).
    virtual bool knowsInstallablePairs() const { return true; }
    // Calls `completion` exactly once, on `receiver`'s thread, unless `receiver`
    // is destroyed first. Main thread.
    virtual void translate(const QString& source, const QString& target, const QString& text,
                           QObject* receiver, Completion completion,
                           TranslationChannel channel = TranslationChannel::transcript) = 0;
    // Starts what translating the pair on `channel` needs, so that the first
    // translation does not pay for it; nothing is reported, and a failure is
    // reported by the first translation as before. Main thread.
    virtual void warmUp(const QString& source, const QString& target,
                        TranslationChannel channel = TranslationChannel::transcript)
    {
        (void)source;
        (void)target;
        (void)channel;
    }
    // The Debian packages that install the pair (empty when none is known).
    virtual QStringList packagesFor(const QString& source, const QString& target) const
    {
        (void)source;
        (void)target;
        return {};
    }
    // Installs what the pair needs; succeeds at once when it is installed
    // already. Same delivery rule as translate(); the success text is empty.
    virtual void prepare(const QString& source, const QString& target, QObject* receiver,
                         Completion completion) = 0;
    // Calls `handler` on `receiver`'s thread whenever statuses changed by
    // themselves (the list of installable packs became known, for example).
    virtual void onStatusesChanged(QObject* receiver, std::function<void()> handler)
    {
        (void)receiver;
        (void)handler;
    }
};
