/*
 * Reports the package service as available if it already owns its name on the system bus or the
 * bus can start it on demand; without a bus connection the answer is no.
 */
#include "packages/PackageServiceProbe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

bool packageServiceAvailable()
{
    const QString service = QStringLiteral("org.freedesktop.PackageKit");
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface* interface = bus.interface();
    if (!interface)
        return false;
    // A failed query reads as false and falls through to the activatable names.
    if (interface->isServiceRegistered(service).value())
        return true;
    // Not running yet, but the bus starts it on the first call.
    const QDBusReply<QStringList> activatable = interface->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}
