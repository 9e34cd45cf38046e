#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The lecture view's text rules: the shortened language titles of the
// footer, the summary's bullet lines and the audio sources' names.
class LectureOverlayText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The audio sources in their order, each {id, displayName}.
    Q_PROPERTY(QVariantList audioInputSources READ audioInputSources CONSTANT)

public:
    using QObject::QObject;

    // Trimmed; a name longer than 5 user-perceived characters becomes its
    // first 4 followed by "...".
    Q_INVOKABLE static QString compactFooterLanguageTitle(const QString& name);
    // Each entry trimmed; empty ones left out; nothing else changes.
    Q_INVOKABLE static QStringList summaryLines(const QStringList& items);
    // "系统内录" or "麦克风" for a raw value; empty for anything else.
    Q_INVOKABLE static QString audioInputSourceDisplayName(const QString& source);
    static QVariantList audioInputSources();
};
