/*
 * Runs the pkcon command-line client as a child process and blocks until it ends, either to probe
 * the service or to install a package. The program is looked up anew on each call, so nothing is
 * remembered between them. The probe reports trouble as false, the installation by throwing.
 */
#include "speech/SpeechAssetInstaller.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

QString pkcon()
{
    return QStandardPaths::findExecutable(QStringLiteral("pkcon"));
}

} // namespace

bool PackageKitAssetInstaller::isAvailable()
{
    const QString program = pkcon();
    if (program.isEmpty())
        return false;
    // "backend-details" needs the service; it fails fast without a system bus.
    QProcess process;
    process.start(program, {QStringLiteral("backend-details")});
    // Also false when the program never started. After a kill, the short second wait collects the
    // child before QProcess is destroyed.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void PackageKitAssetInstaller::install(const QString& packageName)
{
    const QString program = pkcon();
    if (program.isEmpty())
        throw SpeechAssetInstallError(QStringLiteral("PackageKit is not installed"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // "-y" installs without asking for confirmation, which nobody could answer here.
    process.start(program, {QStringLiteral("-y"), QStringLiteral("-p"), QStringLiteral("install"), packageName});
    if (!process.waitForStarted(10000))
        throw SpeechAssetInstallError(QStringLiteral("PackageKit could not be started"));
    // Downloads can take long; the caller's worker thread waits.
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
        // Keeps the end of long output: of 1000 characters, the last 300.
        throw SpeechAssetInstallError(output.isEmpty() ? QStringLiteral("PackageKit failed (exit %1)").arg(process.exitCode())
                                                       : output.right(300));
    }
}
