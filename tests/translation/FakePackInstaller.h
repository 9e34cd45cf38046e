#pragma once

#include "packages/PackInstaller.h"

#include <QMetaObject>

// An installer whose jobs succeed, fail or never answer, as the test says.
// Outcomes arrive on a later turn, like the real one's.
class FakePackInstaller final : public PackInstaller {
public:
    enum class Behaviour { succeed, fail, neverAnswer };

    class Job final : public PackInstallJob {
    public:
        using PackInstallJob::PackInstallJob;
        void succeed() { reportProgress(100); reportSuccess(); }
        void fail(const QString& message) { reportFailure(message); }
    };

    Behaviour behaviour = Behaviour::succeed;
    QString failureMessage = QStringLiteral("无法安装语言包：网络不可用");
    QList<QStringList> requests;
    // Called before a successful job reports, e.g. to make files appear.
    std::function<void(const QStringList&)> onInstall;

    PackInstallJob* install(const QStringList& packageNames, QObject* parent) override
    {
        requests.append(packageNames);
        auto* job = new Job(parent);
        const Behaviour b = behaviour;
        const QString message = failureMessage;
        auto hook = onInstall;
        QMetaObject::invokeMethod(job, [job, b, message, hook, packageNames] {
            if (b == Behaviour::succeed) {
                if (hook)
                    hook(packageNames);
                job->succeed();
            } else if (b == Behaviour::fail) {
                job->fail(message);
            }
        }, Qt::QueuedConnection);
        return job;
    }
};
