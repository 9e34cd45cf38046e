/*
 * Finds the pocketsphinx model for a locale, checks its files on disk and hands only a model that
 * passed to the engine module. A lookup picks a catalogue entry, turns its relative names into
 * paths under the model folder and has the verifier judge them; the outcome travels in the
 * returned SpeechModelLookup. Creating an engine reads that outcome and throws where it is bad, so
 * a lookup has to come first. The verifier keeps its checksum lists and verdicts between lookups,
 * behind one mutex.
 */
#include "speech/PocketSphinxEngine.h"

#include "speech/SpeechModules.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <cmath>

namespace {

QString normalisedLocale(const QString& identifier)
{
    QString id = identifier.trimmed();
    id.replace(QLatin1Char('_'), QLatin1Char('-'));
    return id;
}

// Where Debian's model packages put their files; their recorded checksums
// name paths under it.
const QString kDebianModelRoot = QStringLiteral("/usr/share/pocketsphinx/model");

// Files of an acoustic model that pocketsphinx cannot do without, and those
// it reads when they are there.
const QStringList kRequiredAcousticFiles{QStringLiteral("mdef"), QStringLiteral("means"), QStringLiteral("variances"),
                                         QStringLiteral("transition_matrices"), QStringLiteral("noisedict")};
// One of these that is absent is skipped, but one that is present has to pass the same check as a
// required file.
const QStringList kOptionalAcousticFiles{QStringLiteral("sendump"), QStringLiteral("mixture_weights"),
                                         QStringLiteral("feat.params")};

} // namespace

// Expects `damagedFile` and `packageName` to be filled in, since the text names both: the file
// that failed and the package to reinstall.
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

    // Three outcomes: not complete and no damaged file means not installed; not complete with one
    // means a required file was lost; complete with one means a file that is there failed its
    // check. Only complete without a damaged file is usable.
    struct Verdict {
        bool complete = false; // every required file is there
        QString damagedFile;   // absolute path of the first file that fails or is missing
    };

    Verdict verify(const QString& packageName, const QStringList& required, const QStringList& optional)
    {
        QMutexLocker lock(&m_mutex);
        Verdict verdict;
        // The reference points into m_sums and stays valid below because fileIsSound adds only to
        // m_files.
        const QHash<QString, QByteArray>& sums = checksums(packageName);
        const auto isFile = [](const QString& path) { return QFileInfo(path).isFile(); };
        const auto missing = std::find_if_not(required.begin(), required.end(), isFile);
        if (missing != required.end()) {
            // None there: the package is not installed. Some there: it was, and
            // lost a file, which only reinstalling it brings back.
            if (std::any_of(required.begin(), required.end(), isFile))
                verdict.damagedFile = *missing;
            return verdict;
        }
        verdict.complete = true;
        QStringList files = required;
        for (const QString& path : optional) {
            if (QFileInfo(path).isFile())
                files.append(path);
        }
        // Required files come first and the loop stops at the first failure. A file the package
        // lists no checksum for gets an empty one here, which leaves only the test that it is not
        // empty.
        for (const QString& path : std::as_const(files)) {
            if (!fileIsSound(path, sums.value(QFileInfo(path).absoluteFilePath()))) {
                verdict.damagedFile = path;
                break;
            }
        }
        return verdict;
    }

private:
    // The answer holds only while size, time and expected checksum all stay the same. The size of
    // -1 matches no real file, so a new entry is always checked.
    struct Stamp {
        qint64 size = -1;
        qint64 modified = 0;
        QByteArray expected;
        bool sound = false;
    };
    // -1 means never read, while a missing checksum file counts as time 0. So the first call
    // always tries to read, a missing list is remembered as empty, and a list that appears later
    // is noticed by its time.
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
            // The recorded paths lack the leading slash. With a model folder of "/opt/m",
            // "usr/share/pocketsphinx/model/en-us/en-us.lm.bin" becomes
            // "/opt/m/en-us/en-us.lm.bin".
            const QString path = QLatin1Char('/') + QString::fromUtf8(line.mid(gap + 2));
            if (!path.startsWith(prefix))
                continue;
            // The key has to be built as verify() builds it, as an absolute path, or the checksum
            // would not be found. Lower case matches what toHex() gives in fileIsSound.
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
            // A file that cannot be opened or read through counts as unsound, just like one whose
            // checksum differs.
            stamp.sound = file.open(QIODevice::ReadOnly) && hash.addData(&file) && hash.result().toHex() == expected;
        }
        return stamp.sound;
    }

    // Taken once in verify(); checksums() and fileIsSound() rely on it being held and must not
    // lock it again, as it is not recursive.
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

// The verifier is built from m_catalog, not from the parameter, which has been moved from by then.
// This needs m_catalog to stay declared before m_verifier.
PocketSphinxProvider::PocketSphinxProvider(PocketSphinxCatalog catalog)
    : m_catalog(std::move(catalog))
    , m_verifier(std::make_shared<PocketSphinxModelVerifier>(m_catalog.modelRoot, m_catalog.dpkgInfoDirectory))
{
}

bool PocketSphinxProvider::isPresent() const
{
    // The engine comes with the program, in its module. The model folder
    // comes with a model package, so its absence means "install required",
    // not "no engine".
    return speechEngineModuleInstalled();
}

SpeechModelLookup PocketSphinxProvider::lookup(const QString& localeIdentifier) const
{
    const QString id = normalisedLocale(localeIdentifier);
    // "en_GB" becomes "en-GB", which matches no entry of the Debian catalogue exactly, so its
    // language "en" selects the en-US model. The language comparison is case-sensitive: catalogue
    // languages must be in lower case.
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
    // Tested before `installed`, because lookup() reports a damaged model as not installed too,
    // and the user would be told to install a package that needs reinstalling.
    if (!model.damagedFile.isEmpty())
        throw SpeechEngineError(damagedModelText(model), QStringLiteral("pocketsphinx model file fails its check: ")
                                                               + model.damagedFile);
    if (!model.installed)
        throw SpeechEngineError(QStringLiteral("本地识别模型尚未安装，请先安装 ") + model.packageName,
                                QStringLiteral("pocketsphinx model for %1 is not installed").arg(model.resolvedLocale));
    return detail::requireSpeechEngines(speechEngineModule()).createPocketSphinxEngine(model);
}
