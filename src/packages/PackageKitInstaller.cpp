/*
 * Resolves package names to package ids and installs those not yet present, using one PackageKit
 * transaction on the system bus for each of the two steps. A job starts itself on a later event
 * loop turn, creates a transaction, subscribes to its signals and then makes the real call on it.
 * Results come back as signals: packages found are collected, and the closing signal either moves
 * resolving on to installing or ends the job. Bus, call and transaction errors meet in one failure
 * path, and the base class lets a single outcome through.
 */
#include "packages/PackageKitInstaller.h"

#include "diagnostics/DebugLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMetaObject>
#include <QSet>

namespace {

const QString kService = QStringLiteral("org.freedesktop.PackageKit");
const QString kPath = QStringLiteral("/org/freedesktop/PackageKit");
const QString kInterface = QStringLiteral("org.freedesktop.PackageKit");
const QString kTransaction = QStringLiteral("org.freedesktop.PackageKit.Transaction");

// Filters and flags are 64-bit masks in which enum value n is bit n, so value 1 is sent as 1 << 1
// = 2. Info and exit codes below are plain enum values and are compared directly.
constexpr quint64 kFilterNone = quint64(1) << 1;          // PK_FILTER_ENUM_NONE
constexpr quint64 kFlagOnlyTrusted = quint64(1) << 1;     // PK_TRANSACTION_FLAG_ENUM_ONLY_TRUSTED
constexpr uint kInfoInstalled = 1;                        // PK_INFO_ENUM_INSTALLED
constexpr uint kExitSuccess = 1;                          // PK_EXIT_ENUM_SUCCESS

QString failurePrefix() { return QStringLiteral("无法安装软件包："); }

// Drives one install: Resolve, then InstallPackages, each in a transaction of
// its own. Lives on the main thread; D-Bus replies arrive there.
class PackageKitJob final : public PackInstallJob {
    Q_OBJECT
public:
    PackageKitJob(QStringList names, QObject* parent)
        : PackInstallJob(parent)
        , m_names(std::move(names))
        , m_bus(QDBusConnection::systemBus())
    {
        // Queued, so even an immediate failure is reported after install() has returned and the
        // caller has connected.
        QMetaObject::invokeMethod(this, &PackageKitJob::begin, Qt::QueuedConnection);
    }

public slots:
    // The unused summary parameter has to stay: the SLOT strings below match this exact signature.
    void onPackage(uint info, const QString& packageId, const QString&)
    {
        // A package id reads name;version;arch;data, so "foo;1.0;amd64;repo" gives "foo". For
        // several candidates of one name the first id that is not installed is kept.
        const QString name = packageId.section(QLatin1Char(';'), 0, 0);
        m_resolved.insert(name);
        if (info == kInfoInstalled)
            m_installed.insert(name);
        else if (!m_toInstall.contains(name))
            m_toInstall.insert(name, packageId);
    }
    void onErrorCode(uint, const QString& details) { m_errorDetails = details; }
    // The percentage is one item's, not the whole transaction's. Values above 100 are dropped,
    // since reportProgress() would clamp 101 to 100 and show a full bar.
    void onItemProgress(const QString&, uint, uint percentage)
    {
        if (m_stage == Stage::installing && percentage <= 100)
            reportProgress(int(percentage));
    }
    void onFinished(uint exit, uint)
    {
        // Before anything else, because afterResolve() goes on to a second transaction that reuses
        // m_transactionPath.
        disconnectTransaction();
        if (exit != kExitSuccess) {
            fail(m_errorDetails.isEmpty() ? QStringLiteral("软件包服务报告失败（%1）").arg(exit) : m_errorDetails);
            return;
        }
        if (m_stage == Stage::resolving)
            afterResolve();
        else
            reportSuccess();
    }

private:
    enum class Stage { resolving, installing };

    void begin()
    {
        if (!m_bus.isConnected()) {
            fail(QStringLiteral("系统的软件包服务不可用"));
            return;
        }
        m_stage = Stage::resolving;
        createTransaction([this](const QString& path) {
            call(path, QStringLiteral("Resolve"), {QVariant::fromValue(kFilterNone), m_names});
        });
    }

    // Fails on the first name that did not resolve, before anything is installed. A name with an
    // installed version is skipped even if another version is on offer: with a installed and b
    // not, only b's id is sent. Nothing left to install counts as success.
    void afterResolve()
    {
        for (const QString& name : std::as_const(m_names)) {
            if (!m_resolved.contains(name)) {
                fail(QStringLiteral("找不到软件包 %1").arg(name));
                return;
            }
        }
        QStringList ids;
        for (const QString& name : std::as_const(m_names)) {
            if (!m_installed.contains(name) && m_toInstall.contains(name))
                ids.append(m_toInstall.value(name));
        }
        if (ids.isEmpty()) {
            reportSuccess();
            return;
        }
        debugLog(QStringLiteral("pack-install"), QStringLiteral("installing packages=") + ids.join(QLatin1Char(',')));
        m_stage = Stage::installing;
        reportProgress(0);
        // The ids are captured by value, as the local list is gone when the reply arrives.
        createTransaction([this, ids](const QString& path) {
            call(path, QStringLiteral("InstallPackages"), {QVariant::fromValue(kFlagOnlyTrusted), ids});
        });
    }

    // Runs then with the new transaction's path once its signals are subscribed. Calling first
    // could lose signals of a transaction that finishes quickly. The watcher is a child of the
    // job, so no reply reaches a deleted job.
    void createTransaction(std::function<void(const QString&)> then)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CreateTransaction"));
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, then = std::move(then)] {
            watcher->deleteLater();
            QDBusPendingReply<QDBusObjectPath> reply = *watcher;
            if (reply.isError()) {
                fail(reply.error().message());
                return;
            }
            m_transactionPath = reply.value().path();
            connectTransaction();
            then(m_transactionPath);
        });
    }

    // A good reply only means that the call was accepted; the result comes through onFinished().
    // An error reply ends the job here, with the signals cut first.
    void call(const QString& path, const QString& method, const QList<QVariant>& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, path, kTransaction, method);
        message.setArguments(arguments);
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            watcher->deleteLater();
            if (watcher->isError()) {
                disconnectTransaction();
                fail(watcher->error().message());
            }
        });
    }

    void connectTransaction()
    {
        m_bus.connect(kService, m_transactionPath, kTransaction, QStringLiteral("Package"), this,
                      SLOT(onPackage(uint, QString, QString)));
        m_bus.connect(kService, m_transactionPath, kTransaction, QStringLiteral("ErrorCode"), this,
                      SLOT(onErrorCode(uint, QString)));
        m_bus.connect(kService, m_transactionPath, kTransaction, QStringLiteral("ItemProgress"), this,
                      SLOT(onItemProgress(QString, uint, uint)));
        m_bus.connect(kService, m_transactionPath, kTransaction, QStringLiteral("Finished"), this,
                      SLOT(onFinished(uint, uint)));
    }

    // Undoes connectTransaction() with the same strings. The path is empty while nothing is
    // subscribed, so a repeated call does nothing.
    void disconnectTransaction()
    {
        if (m_transactionPath.isEmpty())
            return;
        m_bus.disconnect(kService, m_transactionPath, kTransaction, QStringLiteral("Package"), this,
                         SLOT(onPackage(uint, QString, QString)));
        m_bus.disconnect(kService, m_transactionPath, kTransaction, QStringLiteral("ErrorCode"), this,
                         SLOT(onErrorCode(uint, QString)));
        m_bus.disconnect(kService, m_transactionPath, kTransaction, QStringLiteral("ItemProgress"), this,
                         SLOT(onItemProgress(QString, uint, uint)));
        m_bus.disconnect(kService, m_transactionPath, kTransaction, QStringLiteral("Finished"), this,
                         SLOT(onFinished(uint, uint)));
        m_transactionPath.clear();
    }

    void fail(const QString& details)
    {
        // The log gets at most 160 characters of the details, the user's message gets them in
        // full.
        debugLog(QStringLiteral("pack-install"), QStringLiteral("failed packages=") + m_names.join(QLatin1Char(','))
                     + QStringLiteral(" error=") + details.left(160));
        reportFailure(failurePrefix() + details);
    }

    QStringList m_names;
    QDBusConnection m_bus;
    Stage m_stage = Stage::resolving;
    QString m_transactionPath;
    QSet<QString> m_resolved;
    QSet<QString> m_installed;
    QHash<QString, QString> m_toInstall; // name -> package id
    QString m_errorDetails;
};

} // namespace

PackInstallJob* PackageKitInstaller::install(const QStringList& packageNames, QObject* parent)
{
    return new PackageKitJob(packageNames, parent);
}

#include "PackageKitInstaller.moc"
