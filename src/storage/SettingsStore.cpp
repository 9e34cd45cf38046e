#include "storage/SettingsStore.h"

#include "core/AtomicFile.h"
#include "core/Json.h"
#include "models/AppPreferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const SettingsStore::key = "Quillorbit.preferences";

namespace {

// The preferences hold the account's address and the folders the user chose:
// the file and its folder are the user's alone. QSettings keeps the mode of a
// file it replaces, so one made private before its first write stays so.
void makePrivate(const QString& file, bool create)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (create)
        AtomicFile::preparePrivateDirectory(folder);
    else
        QFile::setPermissions(folder, AtomicFile::ownerOnlyDirectory);
    const QByteArray native = QFile::encodeName(file);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0), 0600);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        (void)::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
}

// QSettings tells only that its write failed; the same write by hand beside
// the file tells why (read-only, no permission, disk full, not a folder).
FileError writeFailure(const QString& file, qsizetype bytes)
{
    const QFileInfo info(file);
    const QFileInfo folder(info.absolutePath());
    if (folder.exists() && !folder.isDir())
        return FileError(QStringLiteral("cannot create folder ") + folder.filePath() + QStringLiteral(": ")
                         + QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    if (info.exists() && !info.isFile())
        return FileError(QStringLiteral("cannot write ") + file + QStringLiteral(": ")
                         + QString::fromLocal8Bit(std::strerror(EISDIR)));
    if (info.exists() && !info.isWritable())
        return FileError(QStringLiteral("cannot write ") + file + QStringLiteral(": ")
                         + QString::fromLocal8Bit(std::strerror(EACCES)));
    const QString probe = file + QStringLiteral(".probe");
    try {
        AtomicFile::write(probe, QByteArray(bytes, ' '));
    } catch (const FileError& error) {
        return FileError(error.message().replace(probe, file));
    }
    QFile::remove(probe);
    return FileError(QStringLiteral("cannot write ") + file);
}

} // namespace

SettingsStore::SettingsStore(const AppPaths& paths)
    : m_defaultsFile(paths.userDefaultsFile())
    , m_secretBox(paths)
{
    // QSettings writes through a temporary of its own that a kill leaves behind.
    AtomicFile::removeStaleTemporariesOnce(m_defaultsFile);
    // An earlier version's file, readable by others.
    makePrivate(m_defaultsFile, false);
}

AppPreferences SettingsStore::load() const
{
    // QSettings follows links, and a planted one is no file of ours.
    if (AtomicFile::isSymbolicLink(m_defaultsFile))
        return AppPreferences();
    QByteArray stored;
    {
        const QSettings defaults(m_defaultsFile, QSettings::IniFormat);
        const QVariant value = defaults.value(QLatin1String(key));
        if (value.typeId() != QMetaType::QByteArray)
            return AppPreferences();
        stored = value.toByteArray();
    }
    try {
        return Json::decode<AppPreferences>(m_secretBox.open(stored));
    } catch (const std::exception&) {
    }
    try {
        AppPreferences legacy = Json::decode<AppPreferences>(stored);
        try {
            save(legacy);
        } catch (const FileError&) {
            // Read as it is; sealed by the next save that can write.
        }
        return legacy;
    } catch (const std::exception&) {
    }
    return AppPreferences();
}

void SettingsStore::save(const AppPreferences& preferences) const
{
    AppPreferences copy = preferences;
    copy.rememberedPassword.clear();
    QByteArray sealed;
    try {
        sealed = m_secretBox.seal(Json::encode(copy));
    } catch (const std::exception&) {
        return;
    }
    if (AtomicFile::isSymbolicLink(m_defaultsFile))
        throw FileError(QStringLiteral("cannot write ") + m_defaultsFile + QStringLiteral(": a symbolic link stands there"));
    makePrivate(m_defaultsFile, true);
    QSettings defaults(m_defaultsFile, QSettings::IniFormat);
    defaults.setValue(QLatin1String(key), sealed);
    defaults.sync();
    if (defaults.status() != QSettings::NoError)
        throw writeFailure(m_defaultsFile, sealed.size());
}
