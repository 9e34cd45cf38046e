#pragma once

#include "ApertiumPairIndex.h"
#include "TranslationEngine.h"

#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class ApertiumPipeline;
class PackInstaller;

// Apertium behind the TranslationEngine interface. Each direction is one
// long-lived null-flush pipeline, started on first use on the engine's single
// worker thread and kept warm; a direction without a pair of its own goes
// through one intermediate language when both legs are installed.
class ApertiumTranslationEngine final : public TranslationEngine {
public:
    struct Config {
        QStringList modeDirectories{QStringLiteral("/usr/share/apertium/modes")};
        QString dpkgInfoDirectory{QStringLiteral("/var/lib/dpkg/info")};
        // Names of the pair packages Debian knows; by default asked of apt.
        std::function<QStringList()> listPackages;
        PackInstaller* installer = nullptr; // main thread; none: preparation fails
        std::chrono::milliseconds blockTimeout{30'000};
    };

    explicit ApertiumTranslationEngine(Config config);
    ~ApertiumTranslationEngine() override;

    QStringList supportedLanguages() const override;
    TranslationPairStatus status(const QString& source, const QString& target) const override;
    void translate(const QString& source, const QString& target, const QString& text, QObject* receiver,
                   Completion completion) override;
    void prepare(const QString& source, const QString& target, QObject* receiver, Completion completion) override;

    // The process ids of a direction's pipeline (empty while it is not running).
    // Blocks until the worker is free.
    std::vector<qint64> pipelineProcessIds(const QString& source, const QString& target);

    // apt's list of Apertium packages.
    static QStringList aptPackageNames();

private:
    std::shared_ptr<const ApertiumPairIndex> index() const;
    void forgetIndex(); // the next query scans afresh
    TranslationOutcome translateOnWorker(const QString& source, const QString& target, const QString& text);
    ApertiumPipeline* pipelineFor(const QString& modePath, QString* error);

    Config m_config;
    std::unique_ptr<QObject> m_context; // parent of install jobs and relay of reports; main thread

    mutable QMutex m_indexMutex;
    mutable std::shared_ptr<const ApertiumPairIndex> m_index;
    mutable QStringList m_packages;
    mutable bool m_packagesLoaded = false;
    mutable qint64 m_modesStamp = -1;

    QThreadPool m_worker;
    std::map<QString, std::unique_ptr<ApertiumPipeline>> m_pipelines; // by mode path; worker only
    QSet<QString> m_loggedPivots;                                     // worker only
};
