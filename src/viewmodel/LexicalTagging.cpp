#include "viewmodel/LexicalTagging.h"

#include "translation/ApertiumTagger.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {
constexpr qsizetype cacheLimit = 1024;
constexpr auto warmUpTimeout = std::chrono::seconds(10);
} // namespace

// Callers waiting for the warm-up in progress; handed to the main thread when it ends.
struct ApertiumLexicalTagger::Waiters {
    std::mutex mutex;
    std::vector<std::function<void()>> pending;

    // Main thread: the callback runs there later, unless `context` is gone.
    void add(QObject* context, std::function<void()> callback)
    {
        std::lock_guard lock(mutex);
        pending.push_back([guard = QPointer<QObject>(context), callback = std::move(callback)] {
            if (guard)
                callback();
        });
    }
    // Any thread. The wrapped callbacks move to the main thread untouched.
    void release()
    {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex);
            due.swap(pending);
        }
        QCoreApplication* app = QCoreApplication::instance();
        for (std::function<void()>& callback : due) {
            if (app)
                QMetaObject::invokeMethod(app, std::move(callback), Qt::QueuedConnection);
        }
    }
};

ApertiumLexicalTagger::ApertiumLexicalTagger(std::shared_ptr<ApertiumTagger> tagger,
                                             std::chrono::milliseconds callTimeout)
    : m_tagger(std::move(tagger))
    , m_callTimeout(callTimeout)
    , m_waiters(std::make_shared<Waiters>())
{
    m_pool.setMaxThreadCount(1);
}

ApertiumLexicalTagger::~ApertiumLexicalTagger()
{
    m_pool.waitForDone();
}

void ApertiumLexicalTagger::warmUp()
{
    if (m_warming->exchange(true))
        return;
    std::shared_ptr<ApertiumTagger> tagger = m_tagger;
    std::shared_ptr<std::atomic_bool> warming = m_warming;
    std::shared_ptr<Waiters> waiters = m_waiters;
    m_pool.start([tagger, warming, waiters] {
        for (const QString& language : tagger->languages())
            tagger->warmUp(language, warmUpTimeout);
        *warming = false;
        waiters->release();
    });
}

bool ApertiumLexicalTagger::isWarm() const
{
    if (*m_warming)
        return false;
    const QStringList languages = m_tagger->languages();
    // A language whose chain fails to start counts as settled while it backs
    // off: waiting for it would start it again at once, over and over.
    return std::all_of(languages.begin(), languages.end(), [this](const QString& language) {
        return m_tagger->isWarm(language) || m_tagger->isBackingOff(language);
    });
}

void ApertiumLexicalTagger::whenWarm(QObject* context, std::function<void()> callback)
{
    m_waiters->add(context, std::move(callback));
    if (!m_warming->load()) {
        if (isWarm())
            m_waiters->release();
        else
            warmUp();
    }
}

std::vector<LexicalWord> ApertiumLexicalTagger::tagWords(const QString& text)
{
    if (const auto cached = m_cache.constFind(text); cached != m_cache.cend())
        return *cached;

    std::optional<std::vector<ApertiumTagger::Word>> best;
    qsizetype bestUnknown = 0;
    QStringList unanswered;
    for (const QString& language : m_tagger->languages()) {
        const auto words = m_tagger->tag(language, text, m_callTimeout);
        if (!words) {
            unanswered.append(language);
            continue;
        }
        qsizetype unknown = 0;
        for (const ApertiumTagger::Word& word : *words)
            unknown += word.isUnknown ? 1 : 0;
        if (!best || unknown < bestUnknown) {
            best = words;
            bestUnknown = unknown;
        }
        if (unknown == 0)
            break; // no language can do better
    }

    std::vector<LexicalWord> result;
    if (best) {
        for (const ApertiumTagger::Word& word : *best)
            result.push_back(LexicalWord{word.surface, word.isVerb(), word.hasOwnLemma() ? word.lemma : QString()});
    }
    if (!unanswered.isEmpty() && !(best && bestUnknown == 0)) {
        // Cold or stopped chains start again; this text is asked again next
        // time. A chain backing off after a failed start is left alone: a
        // warm-up now would end at once and wake every caller waiting for
        // the chains, which would ask again, over and over.
        const bool worthStarting = std::any_of(unanswered.begin(), unanswered.end(), [this](const QString& language) {
            return !m_tagger->isBackingOff(language);
        });
        if (worthStarting)
            warmUp();
        return result;
    }
    if (m_cache.size() >= cacheLimit)
        m_cache.clear();
    m_cache.insert(text, result);
    return result;
}
