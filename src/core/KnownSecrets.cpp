#include "core/KnownSecrets.h"

#include <QMutex>

#include <algorithm>
#include <array>

namespace KnownSecrets {

namespace {

struct Registry {
    QMutex mutex;
    std::array<QString, 3> byKind;
    QStringList values; // what values() hands out, rebuilt on change
};

Registry& registry()
{
    // Never destroyed: the log worker may still redact a line while the
    // process tears down its statics.
    static auto* const instance = new Registry;
    return *instance;
}

} // namespace

void remember(Kind kind, const QString& value)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    QString& slot = r.byKind[size_t(kind)];
    if (slot == value)
        return;
    slot = value;
    QStringList values;
    for (const QString& known : r.byKind)
        if (known.size() >= kMinimumLength && !values.contains(known))
            values.append(known);
    std::sort(values.begin(), values.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    r.values = values;
}

QStringList values()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.values;
}

} // namespace KnownSecrets
