#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

// Extra room between the lines of a TextEdit, which has no line height of its
// own (Text has): every block of `document` gets `spacing` points between
// its lines, again whenever the text is replaced. Main thread only.
//
//     SelectableText { id: body; TextLineSpacing { document: body.textDocument; spacing: 4 } }
class TextLineSpacing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    explicit TextLineSpacing(QObject* parent = nullptr);

    QQuickTextDocument* document() const { return m_document; }
    void setDocument(QQuickTextDocument* document);
    double spacing() const { return m_spacing; }
    void setSpacing(double spacing);

Q_SIGNALS:
    void documentChanged();
    void spacingChanged();

private:
    void apply();

    QPointer<QQuickTextDocument> m_document;
    QMetaObject::Connection m_contentsChanged;
    double m_spacing = 0;
    bool m_applying = false;
};
