#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The part a button plays in an alert (`AlertWindow`): Return presses the
// default one, Escape and the window manager's close the cancel one, and a
// destructive one is drawn red. Views name the cases through the namespace
// (`Alerts.ButtonRole.cancel`).
namespace Alerts {
Q_NAMESPACE
QML_ELEMENT
enum class ButtonRole { plain, default_, cancel, destructive };
Q_ENUM_NS(ButtonRole)
} // namespace Alerts
