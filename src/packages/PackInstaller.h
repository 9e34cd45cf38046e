#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// One install of Debian packages. Emits exactly one of succeeded() or
// failed(), on the thread it lives in; progress() any number of times before.
// The installer's caller owns the job (it is parented to the given parent).
class PackInstallJob : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isFinished() const { return m_finished; }

signals:
    void progress(int percent); // 0…100
    void succeeded();
    void failed(const QString& message);

protected:
    // Implementations report through these so the one-outcome rule holds.
    void reportProgress(int percent)
    {
        if (!m_finished)
            emit progress(qBound(0, percent, 100));
    }
    void reportSuccess()
    {
        if (m_finished)
            return;
        m_finished = true;
        emit succeeded();
    }
    void reportFailure(const QString& message)
    {
        if (m_finished)
            return;
        m_finished = true;
        emit failed(message);
    }

private:
    bool m_finished = false;
};

// Installs Debian packages by name (language packs for translation, models for
// speech). Main thread. A job never reports from inside install(), so the
// caller can connect to it first.
class PackInstaller {
public:
    PackInstaller() = default;
    PackInstaller(const PackInstaller&) = delete;
    PackInstaller& operator=(const PackInstaller&) = delete;
    virtual ~PackInstaller() = default;

    virtual PackInstallJob* install(const QStringList& packageNames, QObject* parent) = 0;
};
