#include "TextUtils.h"

#include <QTextBoundaryFinder>

#include <algorithm>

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
    // Only a window at the start is analysed, widened until it holds the
    // prefix: callers cut short prefixes of very long texts. A boundary inside
    // the window depends only on what precedes it and the character after it,
    // so every boundary before the window's end is the whole text's.
    qsizetype window = std::max<qsizetype>(64, maxGraphemes * 2);
    for (;;) {
        if (window >= text.size())
            window = text.size();
        else if (QChar::isHighSurrogate(text.at(window - 1).unicode()))
            ++window; // never cut a surrogate pair
        const bool whole = window == text.size();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), window);
        qsizetype count = 0;
        qsizetype position = 0;
        while (count < maxGraphemes) {
            const qsizetype next = finder.toNextBoundary();
            if (next == -1 || (!whole && next >= window))
                break;
            position = next;
            ++count;
        }
        if (count == maxGraphemes)
            return text.left(position);
        if (whole)
            return text;
        window *= 2;
    }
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
