#include "viewmodel/LexicalTagging.h"

#include "translation/ApertiumTagger.h"

namespace {
constexpr qsizetype cacheLimit = 1024;
constexpr auto warmUpTimeout = std::chrono::seconds(10);
} // namespace

ApertiumLexicalTagger::ApertiumLexicalTagger(std::shared_ptr<ApertiumTagger> tagger,
                                             std::chrono::milliseconds callTimeout)
    : m_tagger(std::move(tagger))
    , m_callTimeout(callTimeout)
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
    m_pool.start([tagger, warming] {
        for (const QString& language : tagger->languages())
            tagger->warmUp(language, warmUpTimeout);
        *warming = false;
    });
}

std::vector<LexicalWord> ApertiumLexicalTagger::tagWords(const QString& text)
{
    if (const auto cached = m_cache.constFind(text); cached != m_cache.cend())
        return *cached;

    std::optional<std::vector<ApertiumTagger::Word>> best;
    qsizetype bestUnknown = 0;
    bool complete = true;
    for (const QString& language : m_tagger->languages()) {
        const auto words = m_tagger->tag(language, text, m_callTimeout);
        if (!words) {
            complete = false;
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
            result.push_back(LexicalWord{word.surface, word.isVerb()});
    }
    if (!complete && !(best && bestUnknown == 0)) {
        warmUp(); // cold or stopped chains; this text is asked again next time
        return result;
    }
    if (m_cache.size() >= cacheLimit)
        m_cache.clear();
    m_cache.insert(text, result);
    return result;
}
