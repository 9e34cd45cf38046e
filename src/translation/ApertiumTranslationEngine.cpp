#include "ApertiumTranslationEngine.h"

#include "ApertiumPipeline.h"
#include "PackInstaller.h"
#include "diagnostics/DebugLog.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QThread>

namespace {

const QString kCategory = QStringLiteral("translation-engine");

void deliver(QObject* receiver, TranslationEngine::Completion completion, TranslationOutcome outcome)
{
    QMetaObject::invokeMethod(
        receiver, [completion = std::move(completion), outcome = std::move(outcome)] { completion(outcome); },
        Qt::QueuedConnection);
}

} // namespace

ApertiumTranslationEngine::ApertiumTranslationEngine(Config config)
    : m_config(std::move(config))
    , m_context(std::make_unique<QObject>())
{
    if (!m_config.listPackages)
        m_config.listPackages = &ApertiumTranslationEngine::aptPackageNames;
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
    // Asking apt takes a moment; do it before the first status query needs it.
    m_worker.start([this] { (void)index(); });
}

ApertiumTranslationEngine::~ApertiumTranslationEngine()
{
    m_worker.waitForDone();
    m_pipelines.clear();
}

QStringList ApertiumTranslationEngine::aptPackageNames()
{
    QProcess apt;
    apt.start(QStringLiteral("apt-cache"), {QStringLiteral("pkgnames"), QStringLiteral("apertium-")});
    if (!apt.waitForFinished(20'000) || apt.exitStatus() != QProcess::NormalExit) {
        apt.kill();
        apt.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(apt.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void ApertiumTranslationEngine::forgetIndex()
{
    QMutexLocker lock(&m_indexMutex);
    m_index.reset();
}

std::shared_ptr<const ApertiumPairIndex> ApertiumTranslationEngine::index() const
{
    QMutexLocker lock(&m_indexMutex);
    if (!m_packagesLoaded) {
        m_packages = m_config.listPackages();
        m_packagesLoaded = true;
    }
    // Installing a pair adds mode files, which moves the folders' times.
    qint64 stamp = 0;
    for (const QString& directory : m_config.modeDirectories) {
        const QFileInfo info(directory);
        stamp ^= info.exists() ? info.lastModified().toMSecsSinceEpoch() + info.size() : 1;
    }
    if (!m_index || stamp != m_modesStamp) {
        m_index = std::make_shared<const ApertiumPairIndex>(
            ApertiumPairIndex::scan(m_config.modeDirectories, m_packages, m_config.dpkgInfoDirectory));
        m_modesStamp = stamp;
    }
    return m_index;
}

QStringList ApertiumTranslationEngine::supportedLanguages() const
{
    return index()->languages();
}

TranslationPairStatus ApertiumTranslationEngine::status(const QString& source, const QString& target) const
{
    if (source == target)
        return TranslationPairStatus::unsupported;
    return index()->status(source, target);
}

void ApertiumTranslationEngine::translate(const QString& source, const QString& target, const QString& text,
                                          QObject* receiver, Completion completion)
{
    QPointer<QObject> guard(receiver);
    QObject* context = m_context.get();
    m_worker.start([this, context, source, target, text, guard, completion = std::move(completion)]() mutable {
        TranslationOutcome outcome = translateOnWorker(source, target, text);
        // The engine's own context outlives the worker's jobs; whether the
        // receiver still exists is asked on its thread, not on this one.
        QMetaObject::invokeMethod(
            context,
            [guard, completion = std::move(completion), outcome = std::move(outcome)]() mutable {
                if (!guard)
                    return;
                if (guard->thread() == QThread::currentThread())
                    completion(outcome);
                else
                    deliver(guard.data(), std::move(completion), std::move(outcome));
            },
            Qt::QueuedConnection);
    });
}

ApertiumPipeline* ApertiumTranslationEngine::pipelineFor(const QString& modePath, QString* error)
{
    auto found = m_pipelines.find(modePath);
    if (found != m_pipelines.end())
        return found->second.get();
    QFile file(modePath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取翻译方向文件 ") + QFileInfo(modePath).fileName();
        return nullptr;
    }
    auto stages = ApertiumFormat::parseMode(QString::fromUtf8(file.readAll()));
    if (!stages) {
        *error = QStringLiteral("无法识别翻译方向文件 ") + QFileInfo(modePath).fileName();
        return nullptr;
    }
    debugLog(kCategory, QStringLiteral("pipeline mode=") + QFileInfo(modePath).completeBaseName()
                            + QStringLiteral(" stages=") + QString::number(stages->size()));
    auto pipeline = std::make_unique<ApertiumPipeline>(std::move(*stages), m_config.blockTimeout);
    return m_pipelines.emplace(modePath, std::move(pipeline)).first->second.get();
}

TranslationOutcome ApertiumTranslationEngine::translateOnWorker(const QString& source, const QString& target,
                                                                 const QString& text)
{
    const auto snapshot = index();
    const auto route = snapshot->route(source, target);
    if (!route) {
        if (!snapshot->knowsLanguage(source))
            return TranslationOutcome::failure(TranslationErrorKind::unsupportedSourceLanguage,
                                               QStringLiteral("不支持源语言 ") + source);
        if (!snapshot->knowsLanguage(target))
            return TranslationOutcome::failure(TranslationErrorKind::unsupportedTargetLanguage,
                                               QStringLiteral("不支持目标语言 ") + target);
        if (snapshot->status(source, target) == TranslationPairStatus::needsDownload)
            return TranslationOutcome::failure(TranslationErrorKind::notInstalled,
                                               QStringLiteral("语言包尚未安装"));
        return TranslationOutcome::failure(TranslationErrorKind::unsupportedLanguagePairing,
                                           QStringLiteral("不支持该语言方向"));
    }
    if (!route->via.isEmpty()) {
        const QString key = source + QLatin1Char('>') + target + QLatin1Char('>') + route->via;
        if (!m_loggedPivots.contains(key)) {
            m_loggedPivots.insert(key);
            debugLog(kCategory, QStringLiteral("pivot source=") + source + QStringLiteral(" target=") + target
                                    + QStringLiteral(" via=") + route->via);
        }
    }
    QString current = text;
    for (const QString& modePath : route->modePaths) {
        QString error;
        ApertiumPipeline* pipeline = pipelineFor(modePath, &error);
        std::optional<QString> out = pipeline ? pipeline->translate(current, &error) : std::nullopt;
        if (!out) {
            debugLog(kCategory, QStringLiteral("failed mode=") + QFileInfo(modePath).completeBaseName()
                                    + QStringLiteral(" error=") + error);
            return TranslationOutcome::failure(TranslationErrorKind::other, error);
        }
        current = *out;
    }
    return TranslationOutcome::success(current);
}

void ApertiumTranslationEngine::prepare(const QString& source, const QString& target, QObject* receiver,
                                        Completion completion)
{
    const auto current = status(source, target);
    if (current == TranslationPairStatus::installed) {
        deliver(receiver, std::move(completion), TranslationOutcome::success({}));
        return;
    }
    const QStringList packages = index()->packagesFor(source, target);
    if (current == TranslationPairStatus::unsupported || packages.isEmpty()) {
        deliver(receiver, std::move(completion),
                TranslationOutcome::failure(TranslationErrorKind::unsupportedLanguagePairing,
                                            QStringLiteral("不支持该语言方向")));
        return;
    }
    if (!m_config.installer) {
        deliver(receiver, std::move(completion),
                TranslationOutcome::failure(TranslationErrorKind::other,
                                            QStringLiteral("无法安装语言包：没有可用的软件包服务")));
        return;
    }
    debugLog(kCategory, QStringLiteral("prepare source=") + source + QStringLiteral(" target=") + target
                            + QStringLiteral(" packages=") + packages.join(QLatin1Char(',')));
    PackInstallJob* job = m_config.installer->install(packages, m_context.get());
    QPointer<QObject> guard(receiver);
    auto shared = std::make_shared<Completion>(std::move(completion));
    QObject::connect(job, &PackInstallJob::succeeded, m_context.get(), [this, job, guard, shared, source, target] {
        job->deleteLater();
        // The folder's time may not have moved if the install was quick.
        forgetIndex();
        if (!guard)
            return;
        if (status(source, target) == TranslationPairStatus::installed)
            (*shared)(TranslationOutcome::success({}));
        else
            (*shared)(TranslationOutcome::failure(TranslationErrorKind::notInstalled,
                                                  QStringLiteral("语言包已安装，但该语言方向仍不可用")));
    });
    QObject::connect(job, &PackInstallJob::failed, m_context.get(), [job, guard, shared](const QString& message) {
        job->deleteLater();
        if (guard)
            (*shared)(TranslationOutcome::failure(TranslationErrorKind::other, message));
    });
}

std::vector<qint64> ApertiumTranslationEngine::pipelineProcessIds(const QString& source, const QString& target)
{
    std::vector<qint64> ids;
    QSemaphore done;
    m_worker.start([&] {
        if (const auto route = index()->route(source, target)) {
            for (const QString& modePath : route->modePaths) {
                auto found = m_pipelines.find(modePath);
                if (found != m_pipelines.end()) {
                    for (pid_t pid : found->second->processIds())
                        ids.push_back(pid);
                }
            }
        }
        done.release();
    });
    done.acquire();
    return ids;
}
