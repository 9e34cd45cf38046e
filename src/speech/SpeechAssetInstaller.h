#pragma once

#include <QString>

#include <stdexcept>

// An installation that failed, with the package manager's text.
class SpeechAssetInstallError : public std::runtime_error {
public:
    explicit SpeechAssetInstallError(const QString& description)
        : std::runtime_error(description.toStdString())
        , m_description(description)
    {
    }
    const QString& description() const { return m_description; }

private:
    QString m_description;
};

// Installs the package that brings a speech model. Blocking; called from
// worker threads. PackageKit where it runs, a fake in tests.
class SpeechAssetInstaller {
public:
    virtual ~SpeechAssetInstaller() = default;
    // Whether an installation can be offered now.
    virtual bool isAvailable() = 0;
    // Throws SpeechAssetInstallError.
    virtual void install(const QString& packageName) = 0;
};

// PackageKit through its command-line client; available when the client is
// installed and the PackageKit service answers on the system bus.
class PackageKitAssetInstaller final : public SpeechAssetInstaller {
public:
    bool isAvailable() override;
    void install(const QString& packageName) override;
};
