/*
 * Names the likely languages of a text with a fastText model that a worker thread checks and
 * loads. The first question or wait starts the load through Loader: loadModel() opens the file,
 * modelRefusal() checks it, and the engine module then reads it through the same descriptor. Later
 * calls poll the future and keep its result, which is null when the load failed. Loader has no
 * lock, so calls on one recogniser must not overlap.
 */
#include "viewmodel/FastTextLanguageRecognizer.h"

#include "core/ModuleLoader.h"
#include "diagnostics/DebugLog.h"
#include "speech/SpeechModules.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <future>
#include <optional>
#include <string>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const std::string labelPrefix = "__label__";
const QString modelFileName = QStringLiteral("lid.176.ftz");

// Why the open file is not the pinned model, read through `fd`; none when it is.
std::optional<QString> modelRefusal(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    // Compared before hashing, so a file of the wrong size is refused without its content being
    // read.
    if (info.st_size != QUILLORBIT_LANGUAGE_ID_MODEL_SIZE)
        return QStringLiteral("size ") + QString::number(qint64(info.st_size)) + QStringLiteral(", the model has ")
            + QString::number(QUILLORBIT_LANGUAGE_ID_MODEL_SIZE);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal may interrupt the read before it has any data; that is no failure, and the read
        // is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return QStringLiteral("cannot be read");
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer, qsizetype(n)));
    }
    // toHex() writes lower-case digits, so the pinned checksum must be in lower case to match.
    if (hash.result().toHex() != QByteArrayLiteral(QUILLORBIT_LANGUAGE_ID_MODEL_SHA256))
        return QStringLiteral("not the pinned model (SHA-256 ") + QString::fromLatin1(hash.result().toHex()) + QLatin1Char(')');
    return std::nullopt;
}

// fastText itself is in the speech engine module, loaded with the model. It
// divides by zero, crashes or spins on a damaged file, so it reads only the
// pinned model, and through the descriptor that was checked: a file put in
// its place meanwhile is never read.
std::unique_ptr<const LanguageIdentificationModel> loadModel(const std::string& path)
{
    const QString category = QStringLiteral("language-recognition");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        debugLog(category, QStringLiteral("model not found path=") + QString::fromStdString(path));
        return nullptr;
    }
    std::unique_ptr<const LanguageIdentificationModel> model;
    if (const auto refused = modelRefusal(fd)) {
        debugLog(category, QStringLiteral("model refused path=") + QString::fromStdString(path) + QStringLiteral(" reason=")
                               + *refused);
    } else if (const SpeechEngineModule* engines = speechEngineModule()) {
        // Opening /proc/self/fd/N opens the same file anew from its first byte, so it does not
        // matter that hashing has read `fd` to the end. `fd` must stay open until this call
        // returns, because the path names it.
        model = engines->loadLanguageIdentificationModel("/proc/self/fd/" + std::to_string(fd));
    }
    ::close(fd);
    return model;
}
} // namespace

struct FastTextLanguageRecognizer::Loader {
    std::string path;
    std::future<std::unique_ptr<const LanguageIdentificationModel>> pending;
    std::unique_ptr<const LanguageIdentificationModel> model;
    bool finished = false;

    // The model's few megabytes are read on first use, not at start.
    void start()
    {
        // get() leaves the future invalid, so `finished` is what keeps a completed load, one that
        // gave no model included, from being started again.
        if (!pending.valid() && !finished)
            pending = std::async(std::launch::async, loadModel, path);
    }

    // The model once the load has finished; never blocks.
    const LanguageIdentificationModel* ready()
    {
        start();
        // `finished` is tested first because the future must not be waited on after get(); a wait
        // of zero seconds just asks whether the result is there.
        if (!finished && pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            model = pending.get();
            finished = true;
        }
        return model.get();
    }
};

FastTextLanguageRecognizer::FastTextLanguageRecognizer(const QString& modelPath)
    : m_loader(std::make_unique<Loader>())
{
    m_loader->path = modelPath.toStdString();
}

// Defined here, where Loader is complete, as its unique_ptr requires. The wait for a running load
// comes from the future, whose destructor blocks when std::async made it.
FastTextLanguageRecognizer::~FastTextLanguageRecognizer() = default;

bool FastTextLanguageRecognizer::waitUntilLoaded(std::chrono::milliseconds timeout)
{
    m_loader->start();
    if (!m_loader->finished && m_loader->pending.wait_for(timeout) != std::future_status::ready)
        return false;
    // The result is there by now, so ready() takes it at once; a missing or refused model still
    // gives false.
    return m_loader->ready() != nullptr;
}

std::vector<LanguageHypothesis> FastTextLanguageRecognizer::languageHypotheses(const QString& text, int maximum)
{
    const LanguageIdentificationModel* model = m_loader->ready();
    if (!model || maximum <= 0)
        return {};
    // The model reads one line.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const auto predictions = model->predict(line.toStdString(), maximum);

    std::vector<LanguageHypothesis> hypotheses;
    hypotheses.reserve(predictions.size());
    for (const auto& [label, probability] : predictions) {
        // "__label__en" gives "en"; a label without the prefix is passed on unchanged.
        const std::string tag = label.starts_with(labelPrefix) ? label.substr(labelPrefix.size()) : label;
        hypotheses.push_back(LanguageHypothesis{QString::fromStdString(tag), double(probability)});
    }
    return hypotheses;
}

QString FastTextLanguageRecognizer::defaultModelPath()
{
    const QStringList candidates = dataFileCandidates(modelFileName);
    for (const QString& candidate : candidates)
        if (QFileInfo::exists(candidate))
            return candidate;
    // No candidate exists: the first one is still returned, so that the failed load logs a path.
    // An empty list gives an empty string.
    return candidates.value(0);
}
