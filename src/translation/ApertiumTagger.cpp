/*
 * Turns text into words with lemmas and tags by sending it through the leading stages of an
 * Apertium mode, one chain per language. The constructor reads the mode files and builds the
 * chains; warmUp() starts one by pushing a throwaway block through it, and tag() answers only from
 * a chain left warm. Each chain's lock covers its pipeline, warm flag and retry state: warmUp()
 * waits for it, while tag() and the state queries only try it. Raw output goes through
 * parseTagged(), which needs no chain.
 */
#include "ApertiumTagger.h"

#include "ApertiumFormat.h"
#include "ApertiumPipeline.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <utility>

namespace {

// Which modes hold each language's analyser, best first.
const std::vector<std::pair<QString, QStringList>>& taggerModes()
{
    // Order counts twice: languages() reports in this order, and the constructor keeps the first
    // usable mode of each language.
    static const std::vector<std::pair<QString, QStringList>> modes{
        {QStringLiteral("en"), {QStringLiteral("eng-spa")}},
        {QStringLiteral("fr"), {QStringLiteral("fra-cat"), QStringLiteral("fr-es")}},
        {QStringLiteral("es"), {QStringLiteral("spa-eng")}},
    };
    return modes;
}

// The stages of a mode up to its tagger, the tagger told to show surface forms.
std::optional<std::vector<ApertiumFormat::Stage>> taggerStages(const QString& modeText)
{
    auto stages = ApertiumFormat::parseMode(modeText);
    if (!stages)
        return std::nullopt;
    std::vector<ApertiumFormat::Stage> kept;
    for (ApertiumFormat::Stage& stage : *stages) {
        // The option goes right behind the program name, ahead of its other arguments:
        // "apertium-tagger -g x" becomes "apertium-tagger -p -g x".
        const bool isTagger = stage.first() == QStringLiteral("apertium-tagger");
        if (isTagger && !stage.contains(QStringLiteral("-p")))
            stage.insert(1, QStringLiteral("-p"));
        kept.push_back(std::move(stage));
        if (isTagger)
            return kept;
    }
    // A mode without a tagger is refused, so the constructor tries the language's next mode.
    return std::nullopt;
}

bool isVerbTag(const QString& tag)
{
    static const QStringList verbs{QStringLiteral("vblex"), QStringLiteral("vbser"), QStringLiteral("vbhaver"),
                                   QStringLiteral("vbmod"), QStringLiteral("vbdo"), QStringLiteral("vaux")};
    return verbs.contains(tag);
}

// Narrower than isVerbTag() on verbs: a "vbser" word is a verb, yet has no lemma of its own here.
bool isOpenClassTag(const QString& tag)
{
    static const QStringList classes{QStringLiteral("n"), QStringLiteral("vblex"), QStringLiteral("adj"),
                                     QStringLiteral("adv")};
    return classes.contains(tag);
}

bool hasLetterOrNumber(const QString& text)
{
    for (const QChar c : text) {
        if (c.isLetterOrNumber())
            return true;
    }
    return false;
}

} // namespace

struct ApertiumTagger::Chain {
    std::mutex mutex;
    std::unique_ptr<ApertiumPipeline> pipeline;
    // Says the last exchange succeeded, not that the processes still live, so it is read together
    // with isRunning().
    bool warm = false;
    // Consecutive failed warm-ups and when the next one may run.
    int failures = 0;
    // Means something only while `failures` is above zero.
    std::chrono::steady_clock::time_point retryAt;
};

bool ApertiumTagger::Word::isVerb() const
{
    return !isUnknown && !tags.isEmpty() && isVerbTag(tags.first());
}

bool ApertiumTagger::Word::hasOwnLemma() const
{
    return !isUnknown && !tags.isEmpty() && isOpenClassTag(tags.first());
}

ApertiumTagger::ApertiumTagger(Config config)
    : m_config(std::move(config))
{
    for (const auto& [language, modes] : taggerModes()) {
        for (const QString& mode : modes) {
            std::optional<std::vector<ApertiumFormat::Stage>> stages;
            for (const QString& directory : m_config.modeDirectories) {
                QFile file(QDir(directory).filePath(mode + QStringLiteral(".mode")));
                if (file.open(QIODevice::ReadOnly)) {
                    // The first directory where the file opens decides, even if its text yields no
                    // stages; after that only another mode is tried.
                    stages = taggerStages(QString::fromUtf8(file.readAll()));
                    break;
                }
            }
            if (stages) {
                auto chain = std::make_unique<Chain>();
                // The 30 seconds are the limit for the pipeline's own translate(); the calls here
                // pass exchangeBlock() their own timeout.
                chain->pipeline = std::make_unique<ApertiumPipeline>(std::move(*stages), std::chrono::seconds(30));
                // The map is filled only here, so lookups elsewhere take no lock; only a chain's
                // contents need one.
                m_chains.emplace(language, std::move(chain));
                break;
            }
        }
    }
}

ApertiumTagger::ApertiumTagger()
    : ApertiumTagger(Config{})
{
}

// Defaulted here because destroying the map needs the full Chain and ApertiumPipeline types, which
// the header only declares.
ApertiumTagger::~ApertiumTagger() = default;

QStringList ApertiumTagger::languages() const
{
    QStringList result;
    // The map sorts by key (en, es, fr); walking the mode table keeps en, fr, es.
    for (const auto& [language, modes] : taggerModes()) {
        if (m_chains.count(language))
            result.append(language);
    }
    return result;
}

bool ApertiumTagger::warmUp(const QString& language, std::chrono::milliseconds timeout)
{
    const auto found = m_chains.find(language);
    if (found == m_chains.end())
        return false;
    Chain& chain = *found->second;
    // Held through the whole exchange. A second caller waits here, then finds the chain warm or
    // backing off.
    std::lock_guard lock(chain.mutex);
    if (chain.warm && chain.pipeline->isRunning())
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (chain.failures > 0 && now < chain.retryAt)
        return false;
    QString error;
    // Any answer in time counts as warm; its content is ignored.
    chain.warm = chain.pipeline->exchangeBlock(ApertiumFormat::encodeBlock(QStringLiteral("a")), timeout, &error).has_value();
    if (chain.warm) {
        chain.failures = 0;
        return true;
    }
    chain.pipeline->stop();
    // Taken before the increment, so with the defaults the waits run 2 s, 4 s, 8 s up to 256 s,
    // then stay at 5 minutes. The cap keeps the shift from overflowing after many failures.
    const int doublings = std::min(chain.failures, 16);
    const std::chrono::milliseconds delay(m_config.firstRetryDelay.count() << doublings);
    // The clock is read again because the exchange may have used up its timeout, which would
    // otherwise eat into the delay.
    chain.retryAt = std::chrono::steady_clock::now() + std::min(delay, m_config.longestRetryDelay);
    ++chain.failures;
    return false;
}

bool ApertiumTagger::isBackingOff(const QString& language) const
{
    return readIdle(language, [](const Chain& chain) {
        return chain.failures > 0 && std::chrono::steady_clock::now() < chain.retryAt;
    });
}

bool ApertiumTagger::isWarm(const QString& language) const
{
    return readIdle(language, [](const Chain& chain) { return chain.warm && chain.pipeline->isRunning(); });
}

bool ApertiumTagger::readIdle(const QString& language, const std::function<bool(const Chain&)>& read) const
{
    const auto found = m_chains.find(language);
    if (found == m_chains.end())
        return false;
    std::unique_lock lock(found->second->mutex, std::try_to_lock);
    // A running tag() holds the lock too, so false can also mean "cannot tell now".
    if (!lock.owns_lock())
        return false; // warming up on another thread
    return read(*found->second);
}

std::optional<std::vector<ApertiumTagger::Word>> ApertiumTagger::tag(const QString& language, const QString& text,
                                                                     std::chrono::milliseconds timeout)
{
    const auto found = m_chains.find(language);
    if (found == m_chains.end())
        return std::nullopt;
    Chain& chain = *found->second;
    std::unique_lock lock(chain.mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return std::nullopt; // warming up on another thread
    // exchangeBlock() would start a stopped chain, and a cold start would then run inside the
    // caller's timeout.
    if (!chain.warm || !chain.pipeline->isRunning())
        return std::nullopt;
    QString error;
    const auto output = chain.pipeline->exchangeBlock(ApertiumFormat::encodeBlock(text), timeout, &error);
    if (!output) {
        // The failure count stays at zero, so the next warmUp() may restart the chain at once.
        chain.warm = false;
        return std::nullopt;
    }
    return parseTagged(QString::fromUtf8(*output));
}

std::vector<ApertiumTagger::Word> ApertiumTagger::parseTagged(const QString& stream)
{
    std::vector<Word> words;
    qsizetype i = 0;
    const qsizetype n = stream.size();
    while (i < n) {
        const QChar c = stream.at(i);
        if (c == QLatin1Char('\\')) {
            // Skips the escaped character too, so an escaped ^ opens no unit.
            i += 2;
            continue;
        }
        if (c == QLatin1Char('[')) { // a format blank
            while (i < n && stream.at(i) != QLatin1Char(']'))
                i += stream.at(i) == QLatin1Char('\\') ? 2 : 1;
            ++i;
            continue;
        }
        if (c != QLatin1Char('^')) {
            ++i;
            continue;
        }
        // ^surface/analysis$
        QString unit;
        // An index into `unit`, where escapes are already gone: `^a\/b/a\/b<n>$` gives 3 and the
        // surface "a/b".
        qsizetype slash = -1; // the first one not escaped
        ++i;
        while (i < n && stream.at(i) != QLatin1Char('$')) {
            if (stream.at(i) == QLatin1Char('\\') && i + 1 < n) {
                unit += stream.at(i + 1);
                i += 2;
                continue;
            }
            if (stream.at(i) == QLatin1Char('/') && slash < 0)
                slash = unit.size();
            unit += stream.at(i++);
        }
        ++i;
        Word word;
        // Without a slash the whole unit serves as both surface and analysis.
        QString analysis = slash >= 0 ? unit.mid(slash + 1) : unit;
        word.surface = slash >= 0 ? unit.left(slash) : unit;
        // Searching from 1 keeps a leading plus as part of the lemma. "do<vbdo><pres>+not<adv>" is
        // cut to "do<vbdo><pres>".
        const qsizetype plus = analysis.indexOf(QLatin1Char('+'), 1);
        if (plus > 0)
            analysis = analysis.left(plus);
        if (analysis.startsWith(QLatin1Char('*'))) {
            word.isUnknown = true;
            word.lemma = analysis.mid(1);
        } else {
            const qsizetype open = analysis.indexOf(QLatin1Char('<'));
            word.lemma = open >= 0 ? analysis.left(open) : analysis;
            // Is -1 without tags, which skips the loop. For "do<vbdo><pres>" it starts at 2, finds
            // the close at 7, takes "vbdo" and moves to 8; an unclosed tag is dropped.
            qsizetype at = open;
            while (at >= 0 && at < analysis.size()) {
                const qsizetype close = analysis.indexOf(QLatin1Char('>'), at);
                if (close < 0)
                    break;
                word.tags.append(analysis.mid(at + 1, close - at - 1));
                at = analysis.indexOf(QLatin1Char('<'), close);
            }
        }
        if (!hasLetterOrNumber(word.surface.isEmpty() ? word.lemma : word.surface))
            continue; // punctuation
        words.push_back(std::move(word));
    }
    return words;
}
