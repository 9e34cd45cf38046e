#pragma once

#include "viewmodel/LexicalTagger.h"

#include <QHash>
#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class ApertiumTagger;

// The lexical tagger over Apertium. The chains start on a worker thread on
// first use; until a language's chain is warm its texts get no verbs (and are
// not remembered). Each text is tagged once: in every language with data, the
// analysis with the fewest unknown words wins (English first on a tie), and
// the result is kept. A call waits for the chains a bounded time. A chain
// that fails to start is tried again only after a growing pause; meanwhile
// the tagger counts as warm and its language gets no verbs.
class ApertiumLexicalTagger final : public LexicalTagger {
public:
    explicit ApertiumLexicalTagger(std::shared_ptr<ApertiumTagger> tagger,
                                   std::chrono::milliseconds callTimeout = std::chrono::milliseconds(20));
    ~ApertiumLexicalTagger() override;

    std::vector<LexicalWord> tagWords(const QString& text) override;
    bool isWarm() const override;
    // Starts every chain now, in the background.
    void warmUp() override;
    void whenWarm(QObject* context, std::function<void()> callback) override;

private:
    struct Waiters;

    std::shared_ptr<ApertiumTagger> m_tagger;
    std::chrono::milliseconds m_callTimeout;
    QThreadPool m_pool;
    std::shared_ptr<std::atomic_bool> m_warming = std::make_shared<std::atomic_bool>(false);
    std::shared_ptr<Waiters> m_waiters;
    QHash<QString, std::vector<LexicalWord>> m_cache;
};
