#include "storage/SettingsStore.h"

#include "core/AtomicFile.h"
#include "core/Json.h"
#include "models/AppPreferences.h"

#include <QSettings>

const char* const SettingsStore::key = "Quillorbit.preferences";

SettingsStore::SettingsStore(const AppPaths& paths)
    : m_defaultsFile(paths.userDefaultsFile())
    , m_secretBox(paths)
{
    // QSettings writes through a temporary of its own that a kill leaves behind.
    AtomicFile::removeStaleTemporariesOnce(m_defaultsFile);
}

AppPreferences SettingsStore::load() const
{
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
        save(legacy);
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
    QSettings defaults(m_defaultsFile, QSettings::IniFormat);
    defaults.setValue(QLatin1String(key), sealed);
    defaults.sync();
}
