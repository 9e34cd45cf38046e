/*
 * Keeps a fixed extra distance between the lines of a text document by merging a block format over
 * all its blocks. A new document, a new spacing and each later change of the contents lead to
 * apply(), which looks for a block that differs and edits the text only if it finds one.
 */
#include "design/TextLineSpacing.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

TextLineSpacing::TextLineSpacing(QObject* parent) : QObject(parent) {}

void TextLineSpacing::setDocument(QQuickTextDocument* document)
{
    if (document == m_document)
        return;
    // Stops the previous text from triggering apply(); on the first call the handle is empty and
    // nothing happens.
    disconnect(m_contentsChanged);
    m_document = document;
    if (m_document && m_document->textDocument())
        m_contentsChanged = connect(m_document->textDocument(), &QTextDocument::contentsChanged, this,
                                    &TextLineSpacing::apply);
    Q_EMIT documentChanged();
    apply();
}

void TextLineSpacing::setSpacing(double spacing)
{
    // qFuzzyCompare() is of no use near 0, the default spacing, so both sides are raised by 1.
    if (qFuzzyCompare(spacing + 1, m_spacing + 1))
        return;
    m_spacing = spacing;
    Q_EMIT spacingChanged();
    apply();
}

void TextLineSpacing::apply()
{
    QTextDocument* text = m_document ? m_document->textDocument() : nullptr;
    // The format change is a change of the contents too.
    if (!text || m_applying)
        return;
    bool needed = false;
    for (QTextBlock block = text->begin(); block.isValid() && !needed; block = block.next())
        needed = block.blockFormat().lineHeightType() != QTextBlockFormat::LineDistanceHeight
                 || !qFuzzyCompare(block.blockFormat().lineHeight() + 1, m_spacing + 1);
    if (!needed)
        return;
    // The merge below emits contentsChanged, which enters apply() again; the flag makes that
    // nested call return at once.
    m_applying = true;
    QTextBlockFormat format;
    format.setLineHeight(m_spacing, QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(text);
    cursor.select(QTextCursor::Document);
    // Merging touches only the line height and its type, so alignment, margins and the like
    // survive.
    cursor.mergeBlockFormat(format);
    m_applying = false;
}
