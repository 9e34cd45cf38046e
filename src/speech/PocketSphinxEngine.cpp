#include "speech/PocketSphinxEngine.h"

#include <pocketsphinx.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <cmath>

namespace {

// Partial hypotheses are asked for at most every 100 ms of audio.
constexpr int64_t kPartialIntervalSamples = 1600;

QString normalisedLocale(const QString& identifier)
{
    QString id = identifier.trimmed();
    id.replace(QLatin1Char('_'), QLatin1Char('-'));
    return id;
}

bool isFiller(const QString& word)
{
    return word.isEmpty() || word.startsWith(QLatin1Char('<')) || word.startsWith(QLatin1Char('['))
        || word.startsWith(QLatin1Char('+')) || word == QLatin1String("(NULL)");
}

// "read(2)" is the second pronunciation of "read".
QString baseWord(QString word)
{
    const qsizetype paren = word.indexOf(QLatin1Char('('));
    if (paren > 0 && word.endsWith(QLatin1Char(')')))
        word.truncate(paren);
    return word;
}

// Where Debian's model packages put their files; their recorded checksums
// name paths under it.
const QString kDebianModelRoot = QStringLiteral("/usr/share/pocketsphinx/model");

// Files of an acoustic model that pocketsphinx cannot do without, and those
// it reads when they are there.
const QStringList kRequiredAcousticFiles{QStringLiteral("mdef"), QStringLiteral("means"), QStringLiteral("variances"),
                                         QStringLiteral("transition_matrices"), QStringLiteral("noisedict")};
const QStringList kOptionalAcousticFiles{QStringLiteral("sendump"), QStringLiteral("mixture_weights"),
                                         QStringLiteral("feat.params")};

QString loadFailedText(const SpeechModelLookup& model)
{
    return QStringLiteral("本地识别模型无法加载，请重新安装 ") + model.packageName;
}

QString audioFailedText()
{
    return QStringLiteral("本地识别引擎处理音频失败");
}

} // namespace

QString damagedModelText(const SpeechModelLookup& model)
{
    return QStringLiteral("本地识别模型文件已损坏（") + model.damagedFile + QStringLiteral("），请重新安装 ")
        + model.packageName;
}

// Checks model files and remembers the answer for each version of a file
// (its size and time), so a repeated audit does not hash them again.
class PocketSphinxModelVerifier {
public:
    PocketSphinxModelVerifier(QString modelRoot, QString dpkgInfoDirectory)
        : m_modelRoot(std::move(modelRoot))
        , m_dpkgInfoDirectory(std::move(dpkgInfoDirectory))
    {
    }

    struct Verdict {
        bool complete = false; // every required file is there
        QString damagedFile;   // absolute path of the first file that fails
    };

    Verdict verify(const QString& packageName, const QStringList& required, const QStringList& optional)
    {
        QMutexLocker lock(&m_mutex);
        Verdict verdict;
        const QHash<QString, QByteArray>& sums = checksums(packageName);
        for (const QString& path : required) {
            if (!QFileInfo(path).isFile())
                return verdict;
        }
        verdict.complete = true;
        QStringList files = required;
        for (const QString& path : optional) {
            if (QFileInfo(path).isFile())
                files.append(path);
        }
        for (const QString& path : std::as_const(files)) {
            if (!fileIsSound(path, sums.value(QFileInfo(path).absoluteFilePath()))) {
                verdict.damagedFile = path;
                break;
            }
        }
        return verdict;
    }

private:
    struct Stamp {
        qint64 size = -1;
        qint64 modified = 0;
        QByteArray expected;
        bool sound = false;
    };
    struct Sums {
        qint64 modified = -1;
        QHash<QString, QByteArray> byPath;
    };

    // dpkg's "<md5>  <path below />" lines, moved to our model folder.
    const QHash<QString, QByteArray>& checksums(const QString& packageName)
    {
        Sums& sums = m_sums[packageName];
        const QFileInfo info(QDir(m_dpkgInfoDirectory).filePath(packageName + QStringLiteral(".md5sums")));
        const qint64 modified = info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0;
        if (sums.modified == modified)
            return sums.byPath;
        sums.modified = modified;
        sums.byPath.clear();
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return sums.byPath;
        const QString prefix = kDebianModelRoot + QLatin1Char('/');
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            const qsizetype gap = line.indexOf("  ");
            if (gap <= 0)
                continue;
            const QString path = QLatin1Char('/') + QString::fromUtf8(line.mid(gap + 2));
            if (!path.startsWith(prefix))
                continue;
            sums.byPath.insert(QFileInfo(QDir(m_modelRoot).filePath(path.mid(prefix.size()))).absoluteFilePath(),
                               line.left(gap).toLower());
        }
        return sums.byPath;
    }

    bool fileIsSound(const QString& path, const QByteArray& expected)
    {
        const QFileInfo info(path);
        Stamp& stamp = m_files[info.absoluteFilePath()];
        const qint64 modified = info.lastModified().toMSecsSinceEpoch();
        if (stamp.size == info.size() && stamp.modified == modified && stamp.expected == expected)
            return stamp.sound;
        stamp.size = info.size();
        stamp.modified = modified;
        stamp.expected = expected;
        stamp.sound = info.size() > 0;
        if (stamp.sound && !expected.isEmpty()) {
            QFile file(path);
            QCryptographicHash hash(QCryptographicHash::Md5);
            stamp.sound = file.open(QIODevice::ReadOnly) && hash.addData(&file) && hash.result().toHex() == expected;
        }
        return stamp.sound;
    }

    QMutex m_mutex;
    QString m_modelRoot;
    QString m_dpkgInfoDirectory;
    QHash<QString, Sums> m_sums;
    QHash<QString, Stamp> m_files;
};

PocketSphinxCatalog PocketSphinxCatalog::debian()
{
    PocketSphinxCatalog catalog;
    catalog.entries.push_back({QStringLiteral("en-US"), {QStringLiteral("en")}, QStringLiteral("pocketsphinx-en-us"),
                               QStringLiteral("en-us/en-us"), QStringLiteral("en-us/en-us.lm.bin"),
                               QStringLiteral("en-us/cmudict-en-us.dict")});
    return catalog;
}

PocketSphinxProvider::PocketSphinxProvider(PocketSphinxCatalog catalog)
    : m_catalog(std::move(catalog))
    , m_verifier(std::make_shared<PocketSphinxModelVerifier>(m_catalog.modelRoot, m_catalog.dpkgInfoDirectory))
{
}

bool PocketSphinxProvider::isPresent() const
{
    // The library is linked in. The model folder comes with a model package,
    // so its absence means "install required", not "no engine".
    return true;
}

SpeechModelLookup PocketSphinxProvider::lookup(const QString& localeIdentifier) const
{
    const QString id = normalisedLocale(localeIdentifier);
    const QString language = id.section(QLatin1Char('-'), 0, 0).toLower();
    const PocketSphinxModelEntry* found = nullptr;
    for (const auto& entry : m_catalog.entries) {
        if (entry.localeIdentifier.compare(id, Qt::CaseInsensitive) == 0) {
            found = &entry;
            break;
        }
    }
    if (!found && !language.isEmpty()) {
        for (const auto& entry : m_catalog.entries) {
            if (entry.languages.contains(language)) {
                found = &entry;
                break;
            }
        }
    }
    SpeechModelLookup lookup;
    if (!found)
        return lookup;
    const QDir root(m_catalog.modelRoot);
    lookup.known = true;
    lookup.resolvedLocale = found->localeIdentifier;
    lookup.packageName = found->packageName;
    lookup.acousticModelPath = root.filePath(found->acousticModel);
    lookup.languageModelPath = root.filePath(found->languageModel);
    lookup.dictionaryPath = root.filePath(found->dictionary);
    const QDir acoustic(lookup.acousticModelPath);
    QStringList required{lookup.languageModelPath, lookup.dictionaryPath};
    for (const QString& name : kRequiredAcousticFiles)
        required.append(acoustic.filePath(name));
    QStringList optional;
    for (const QString& name : kOptionalAcousticFiles)
        optional.append(acoustic.filePath(name));
    const PocketSphinxModelVerifier::Verdict verdict = m_verifier->verify(lookup.packageName, required, optional);
    if (!verdict.damagedFile.isEmpty())
        lookup.damagedFile = root.relativeFilePath(verdict.damagedFile);
    lookup.installed = verdict.complete && verdict.damagedFile.isEmpty();
    return lookup;
}

std::unique_ptr<SpeechEngine> PocketSphinxProvider::create(const SpeechModelLookup& model)
{
    return std::make_unique<PocketSphinxEngine>(model);
}

struct PocketSphinxEngine::Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    ~Decoder()
    {
        if (ps)
            ps_free(ps);
        if (config)
            cmd_ln_free_r(config);
    }
};

PocketSphinxEngine::PocketSphinxEngine(const SpeechModelLookup& model)
    : m_decoder(std::make_unique<Decoder>())
{
    if (!model.damagedFile.isEmpty())
        throw SpeechEngineError(damagedModelText(model), QStringLiteral("pocketsphinx model file fails its check: ")
                                                               + model.damagedFile);
    if (!model.installed)
        throw SpeechEngineError(QStringLiteral("本地识别模型尚未安装，请先安装 ") + model.packageName,
                                QStringLiteral("pocketsphinx model for %1 is not installed").arg(model.resolvedLocale));
    const QByteArray hmm = QFile::encodeName(model.acousticModelPath);
    const QByteArray lm = QFile::encodeName(model.languageModelPath);
    const QByteArray dict = QFile::encodeName(model.dictionaryPath);
    m_decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                    "-dict", dict.constData(), "-logfn", "/dev/null", "-samprate", "16000",
                                    static_cast<const char*>(nullptr));
    if (!m_decoder->config)
        throw SpeechEngineError(loadFailedText(model), QStringLiteral("pocketsphinx configuration was refused"));
    m_decoder->ps = ps_init(m_decoder->config);
    if (!m_decoder->ps)
        throw SpeechEngineError(loadFailedText(model),
                                QStringLiteral("pocketsphinx could not load hmm=%1 lm=%2 dict=%3")
                                    .arg(model.acousticModelPath, model.languageModelPath, model.dictionaryPath));
    m_frameRate = int(cmd_ln_int32_r(m_decoder->config, "-frate"));
    if (m_frameRate <= 0)
        m_frameRate = 100;
    if (ps_start_utt(m_decoder->ps) < 0)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx could not start an utterance"));
}

PocketSphinxEngine::~PocketSphinxEngine()
{
    if (m_decoder && m_decoder->ps)
        ps_end_utt(m_decoder->ps);
}

std::optional<AudioFormat> PocketSphinxEngine::bestFormat(const AudioFormat&) const
{
    return AudioFormat{16000.0, 1, CommonAudioFormat::Int16, true};
}

void PocketSphinxEngine::acceptAudio(const AudioBuffer& buffer, std::vector<SpeechEngineResult>& results)
{
    const AudioFormat& format = buffer.format();
    if (format.sampleRate != 16000.0 || format.channelCount != 1)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx needs 16 kHz mono audio"));
    const uint32_t frames = buffer.frameLength();
    if (frames == 0)
        return;
    if (format.commonFormat == CommonAudioFormat::Int16) {
        feed(buffer.samples<int16_t>(0), frames, results);
        return;
    }
    if (format.commonFormat != CommonAudioFormat::Float32)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx needs 16-bit or float samples"));
    m_scratch.resize(frames);
    const float* in = buffer.samples<float>(0);
    for (uint32_t i = 0; i < frames; ++i)
        m_scratch[i] = int16_t(std::lround(std::clamp(in[i], -1.0f, 1.0f) * 32767.0f));
    feed(m_scratch.data(), frames, results);
}

void PocketSphinxEngine::feed(const int16_t* samples, size_t count, std::vector<SpeechEngineResult>& results)
{
    if (ps_process_raw(m_decoder->ps, samples, count, FALSE, FALSE) < 0)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx failed to decode audio"));
    m_samplesFed += int64_t(count);
    const bool inSpeech = ps_get_in_speech(m_decoder->ps) != 0;
    if (inSpeech && !m_inUtterance) {
        m_inUtterance = true;
        m_lastPartialSample = m_samplesFed;
    }
    if (m_inUtterance && !inSpeech) {
        endUtterance(results);
        return;
    }
    if (m_inUtterance && m_samplesFed - m_lastPartialSample >= kPartialIntervalSamples) {
        m_lastPartialSample = m_samplesFed;
        const QString text = hypothesis();
        if (!text.isEmpty() && text != m_lastPartial) {
            m_lastPartial = text;
            results.push_back({text, false, words()});
        }
    }
}

void PocketSphinxEngine::endUtterance(std::vector<SpeechEngineResult>& results)
{
    if (ps_end_utt(m_decoder->ps) < 0)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx failed to end an utterance"));
    const QString text = hypothesis();
    if (!text.isEmpty())
        results.push_back({text, true, words()});
    m_inUtterance = false;
    m_lastPartial.clear();
    if (ps_start_utt(m_decoder->ps) < 0)
        throw SpeechEngineError(audioFailedText(), QStringLiteral("pocketsphinx could not start an utterance"));
}

void PocketSphinxEngine::finish(std::vector<SpeechEngineResult>& results)
{
    if (m_inUtterance)
        endUtterance(results);
}

QString PocketSphinxEngine::hypothesis() const
{
    int32 score = 0;
    const char* hyp = ps_get_hyp(m_decoder->ps, &score);
    return hyp ? QString::fromUtf8(hyp).simplified() : QString();
}

std::vector<SpeechWordTiming> PocketSphinxEngine::words() const
{
    // This pocketsphinx numbers segment frames from the decoder's first
    // utterance, so they already lie on the engine's time line.
    std::vector<SpeechWordTiming> out;
    for (ps_seg_t* seg = ps_seg_iter(m_decoder->ps); seg; seg = ps_seg_next(seg)) {
        const char* raw = ps_seg_word(seg);
        const QString word = raw ? QString::fromUtf8(raw) : QString();
        if (isFiller(word))
            continue;
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(seg, &startFrame, &endFrame);
        SpeechWordTiming timing;
        timing.word = baseWord(word);
        timing.startSeconds = double(startFrame) / m_frameRate;
        timing.durationSeconds = double(std::max(0, endFrame - startFrame + 1)) / m_frameRate;
        out.push_back(timing);
    }
    return out;
}
