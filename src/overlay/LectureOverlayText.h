#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The lecture view's text rules: the shortened language titles of the
// footer and the summary's bullet lines.
class LectureOverlayText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Trimmed; a name longer than 5 user-perceived characters becomes its
    // first 4 followed by "...".
    Q_INVOKABLE static QString compactFooterLanguageTitle(const QString& name);
    // Each entry trimmed; empty ones left out; nothing else changes.
    Q_INVOKABLE static QStringList summaryLines(const QStringList& items);
};
