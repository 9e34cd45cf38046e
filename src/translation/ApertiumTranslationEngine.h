#pragma once

#include "ApertiumPairIndex.h"
#include "TranslationEngine.h"
#include "core/Cancellation.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class PackInstaller;
class Scheduler;

// Apertium behind the TranslationEngine interface. Each direction and channel
// is a lane: long-lived null-flush pipelines on a worker thread of its own, so
// a long transcript never holds up an answer, nor one direction another. A
// lane starts on first use, is stopped once idle for `idleTimeout` or when
// more than `maxWarmLanes` are warm, and starts again on demand; one that has
// grown too large is restarted at a quiet moment. A direction
// without a pair of its own goes through one intermediate language when both
// legs are installed.
//
// Statuses are answered at once from what is known: apt's list of pair
// packages is read on a worker thread, and onStatusesChanged() listeners hear
// when it arrives. An apt that does not answer in time has said nothing: it is
// asked again, and meanwhile the pairs it would offer are still unknown.
class ApertiumTranslationEngine final : public TranslationEngine {
public:
    struct Config {
        QStringList modeDirectories{QStringLiteral("/usr/share/apertium/modes")};
        QString dpkgInfoDirectory{QStringLiteral("/var/lib/dpkg/info")};
        // Names of the pair packages Debian knows, by default asked of apt,
        // given at most the time limit; none when it did not answer within
        // it, or when `closing` fired (the engine is going: it returns at
        // once). Blocking; runs on a worker thread.
        // By default aptLister().
        std::function<std::optional<QStringList>(std::chrono::milliseconds timeLimit, const CancelToken& closing)>
            listPackages;
        // The first time limit; each unanswered attempt doubles it for the
        // next, up to eight times, since a machine that slow stays slow.
        std::chrono::milliseconds listTimeLimit{std::chrono::seconds(20)};
        // How long after an unanswered attempt apt is asked again (through
        // the scheduler; at once without one).
        std::chrono::milliseconds listRetryDelay{std::chrono::seconds(10)};
        PackInstaller* installer = nullptr; // main thread; none: preparation fails
        // A chain that takes and gives no byte for this long is stuck: the
        // translation fails and the chain starts afresh for the next one.
        std::chrono::milliseconds blockTimeout{30'000};
        // Main thread; idle lanes are stopped through it (none: only the cap
        // applies). Shared: a catalog load in flight may hold the engine past
        // the scheduler's other owners.
        std::shared_ptr<Scheduler> scheduler;
        std::chrono::milliseconds idleTimeout{std::chrono::minutes(2)};
        size_t maxWarmLanes = 4; // a direction's two channels, for two directions
        // A lane that never idles is never stopped, and some stages grow as
        // they run: one whose processes have grown by this much since they
        // started is restarted once nothing waits for it. Looked at every
        // `growthCheckInterval` translations.
        qint64 restartAfterGrowthBytes = 16 * 1024 * 1024;
        int growthCheckInterval = 64;
    };

    explicit ApertiumTranslationEngine(Config config);
    ~ApertiumTranslationEngine() override;

    // Waits for apt's first answer, or its first time-out (callers run it on
    // a worker).
    QStringList supportedLanguages() const override;
    TranslationPairStatus status(const QString& source, const QString& target) const override;
    bool knowsInstallablePairs() const override;
    QStringList packagesFor(const QString& source, const QString& target) const override;
    void translate(const QString& source, const QString& target, const QString& text, QObject* receiver,
                   Completion completion, TranslationChannel channel = TranslationChannel::transcript) override;
    void prepare(const QString& source, const QString& target, QObject* receiver, Completion completion) override;
    // The lane's processes start and load their data on its worker, as a
    // translation of one word nobody waits for; a lane already warm is left.
    void warmUp(const QString& source, const QString& target,
                TranslationChannel channel = TranslationChannel::transcript) override;
    void onStatusesChanged(QObject* receiver, std::function<void()> handler) override;

    // The process ids of a direction's pipelines on one channel (empty while
    // they are not running). Blocks until that lane's worker is free.
    std::vector<qint64> pipelineProcessIds(const QString& source, const QString& target,
                                           TranslationChannel channel = TranslationChannel::transcript);

    using Lister =
        std::function<std::optional<QStringList>(std::chrono::milliseconds timeLimit, const CancelToken& closing)>;
    // Asks `program` for apt's list of Apertium packages, as `listPackages`
    // does. An apt that outlives a call's time limit is left running, and the
    // next call waits for that same run, so on a busy machine what it has
    // done is not thrown away; it is killed when `closing` fires while a call
    // waits, and when the last copy of the lister goes. One call at a time.
    static Lister aptLister(const QString& program = QStringLiteral("apt-cache"));
    // apt's list of Apertium packages; none when `program` does not answer
    // within `timeout` or `stop` fires first.
    static std::optional<QStringList> aptPackageNames(std::chrono::milliseconds timeout = std::chrono::seconds(20),
                                                      const CancelToken& stop = CancelToken(),
                                                      const QString& program = QStringLiteral("apt-cache"));
    // The lines `program` prints, run at the lowest processor priority so it
    // never slows the app's own start: empty when there is no such program
    // or it fails, none when it has not ended within `timeout` from the call
    // (start included) or when `stop` fires first (it may answer another
    // time). A program given up on is killed, with anything it started, and
    // reaped without waiting for it; one still running when this process
    // dies is killed with it.
    static std::optional<QStringList> lowPriorityOutput(const QString& program, const QStringList& arguments,
                                                        std::chrono::milliseconds timeout,
                                                        const CancelToken& stop = CancelToken());

private:
    struct Lane;

    std::shared_ptr<const ApertiumPairIndex> index() const;
    void forgetIndex(); // the next query scans afresh
    void listPackages(); // on the lister
    void packagesListed(QStringList packages);
    void packagesUnanswered();
    std::optional<TranslationOutcome> routeFailure(const ApertiumPairIndex& index, const QString& source,
                                                   const QString& target) const;
    Lane& laneFor(TranslationChannel channel, const ApertiumPairIndex::Route& route);
    void stopLane(Lane& lane);
    void restartGrownLane(Lane& lane);
    void limitWarmLanes(const Lane* keep);
    void sweepIdleLanes();

    Config m_config;
    std::unique_ptr<QObject> m_context; // parent of install jobs and relay of reports; main thread

    mutable QMutex m_indexMutex;
    mutable QWaitCondition m_packagesKnown;
    mutable std::shared_ptr<const ApertiumPairIndex> m_index;
    std::optional<QStringList> m_packages; // none until apt has answered
    bool m_listingUnanswered = false;      // apt outlived its time at least once
    std::chrono::milliseconds m_listTimeLimit; // the lister's
    CancelToken m_closing; // stops the lister's apt at once
    mutable qint64 m_modesStamp = -1;
    QThreadPool m_lister;

    // Main thread.
    std::map<QString, std::unique_ptr<Lane>> m_lanes;
    QSet<QString> m_loggedPivots;
    quint64 m_useSerial = 0;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_statusListeners;
    std::shared_ptr<bool> m_sweepArmed;
};
