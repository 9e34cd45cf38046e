#include "TextUtils.h"

#include <QTextBoundaryFinder>

namespace TextUtils {

qsizetype graphemeCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString graphemePrefix(const QString& text, qsizetype maxGraphemes)
{
    if (maxGraphemes <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    while (count < maxGraphemes) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        position = next;
        ++count;
    }
    return text.left(position);
}

QString graphemeSuffix(const QString& text, qsizetype maxGraphemes)
{
    if (maxGraphemes <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype count = 0;
    qsizetype position = text.size();
    while (count < maxGraphemes) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous == -1)
            return text;
        position = previous;
        ++count;
    }
    return text.mid(position);
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

QString lowercased(const QString& text)
{
    return text.toLower();
}

QString nfc(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

QString folded(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
            continue;
        result.append(c);
    }
    return result.toCaseFolded().normalized(QString::NormalizationForm_C);
}

bool isBlank(const QString& text)
{
    return trimmed(text).isEmpty();
}

} // namespace TextUtils
