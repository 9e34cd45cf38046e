/*
 * Turns request text into answers, digests and lecture summaries with fixed templates filled from
 * that text. keyWords() is at the center: answer(), preparedDigest() and lectureSummary() pick
 * their words with it, shorten() bounds the quoted pieces, and the result is joined as text or
 * packed into a JSON object. chunks() stands apart and only cuts a text into pieces. The shared
 * state is limited to static tables and patterns, built on first use and only read afterwards.
 */
#include "Content.h"

#include <QRegularExpression>
#include <QSet>

namespace Content {

namespace {

const QSet<QString>& stopWords()
{
    // Entries must be in lower case, because keyWords() looks up the folded word. Two-letter words
    // such as "is" need no entry: the token pattern there takes Latin words from three characters
    // on.
    static const QSet<QString> words{
        "the", "and", "for", "are", "you", "your", "what", "why", "how", "when", "where", "which", "who",
        "with", "that", "this", "can", "could", "would", "should", "does", "did", "have", "has", "was",
        "were", "will", "about", "from", "into", "tell", "please", "describe", "explain", "our", "their",
        "there", "they", "them", "been", "being", "some", "any", "its", "also", "than", "then", "just",
        "more", "most", "very", "much", "many", "such", "only", "other", "over", "these", "those"};
    return words;
}

const QString modeName(const QString& mode)
{
    if (mode == QLatin1String("pre"))
        return QStringLiteral("答辩");
    if (mode == QLatin1String("interview"))
        return QStringLiteral("面试");
    if (mode == QLatin1String("lecture"))
        return QStringLiteral("课堂");
    // Every other mode, an empty one included, ends up here.
    return QStringLiteral("观影");
}

QString shorten(const QString& text, int limit)
{
    // Runs of white space, line breaks included, become one space, so the result fits on one line.
    // The limit counts UTF-16 units, and the ellipsis comes on top of it.
    const QString simplified = text.simplified();
    if (simplified.size() <= limit)
        return simplified;
    QString cut = simplified.left(limit);
    // The cut may fall inside a surrogate pair; the lone first half is dropped. back() needs a
    // non-empty string, so the limit must be at least 1.
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut + QStringLiteral("…");
}

QStringList sentences(const QString& text)
{
    // The lookbehind leaves the end mark with its sentence, and the space after it is optional, as
    // Chinese text has none: "好。行！" gives "好。" and "行！".
    static const QRegularExpression end(QStringLiteral("(?<=[.!?。！？；;])\\s*|\\n+"));
    QStringList result;
    for (const QString& part : text.split(end, Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            result.append(trimmed);
    }
    return result;
}

} // namespace

QStringList keyWords(const QString& text, int limit)
{
    // Takes runs of two or more Han characters, or three or more letters and digits, with ' and -
    // allowed after the first, so "don't" is one word. \p{L} covers Han too: "第3章" fails the first
    // branch and matches the second.
    static const QRegularExpression token(QStringLiteral("[\\p{Han}]{2,}|[\\p{L}\\p{N}][\\p{L}\\p{N}'-]{2,}"));
    QStringList words;
    QHash<QString, int> counts;
    auto it = token.globalMatch(text);
    while (it.hasNext()) {
        QString word = it.next().captured();
        const QString folded = word.toLower();
        if (stopWords().contains(folded))
            continue;
        // Long runs of Chinese characters stand for a phrase; keep its start.
        if (word.front().script() == QChar::Script_Han && word.size() > 4)
            word = word.left(4);
        // The first spelling met is the one listed: "Json" followed by "JSON" gives one entry,
        // "Json", with a count of 2.
        if (!counts.contains(folded))
            words.append(word);
        counts[folded] += 1;
    }
    // The sort has to be stable: words with equal counts stay in the order of the text, so "red
    // blue blue red green" gives red, blue, green.
    std::stable_sort(words.begin(), words.end(), [&](const QString& a, const QString& b) {
        return counts.value(a.toLower()) > counts.value(b.toLower());
    });
    return words.mid(0, limit);
}

QString answer(const QString& mode, const QString& question, const QString& preparedContext,
               const QString& answerLength, const QJsonArray& recentTurns)
{
    QStringList words = keyWords(question, 3);
    // A pasted link or code is one long "word"; the answer quotes its start.
    for (QString& word : words)
        word = shorten(word, 24);
    // A question of stop words alone has no key words; "Why?" then serves as its own focus.
    const QString focus = words.isEmpty() ? shorten(question, 16) : words.join(QStringLiteral("、"));
    QStringList parts;
    // arg() with two values fills both places in one pass, so a "%2" typed in the question is not
    // replaced. Chained calls would replace it.
    parts << QStringLiteral("关于「%1」，核心是%2。").arg(shorten(question, 40), focus);
    if (answerLength == QLatin1String("concise")) {
        parts << QStringLiteral("先给出结论，再用一个具体例子支撑。");
        // The concise answer ends after two sentences. A length that is neither "concise" nor
        // "detailed" gets the three numbered points.
        return parts.join(QString());
    }
    parts << QStringLiteral("\n1. 结论：先正面回答%1的要点。").arg(focus);
    parts << QStringLiteral("\n2. 依据：结合%1场景说明做法和结果。").arg(modeName(mode));
    if (!preparedContext.trimmed().isEmpty())
        parts << QStringLiteral("\n3. 材料：呼应准备内容「%1」。").arg(shorten(preparedContext, 30));
    else
        parts << QStringLiteral("\n3. 补充：说明局限和下一步计划。");
    if (answerLength == QLatin1String("detailed")) {
        parts << QStringLiteral("\n4. 展开：逐一解释%1，并给出可量化的数据。").arg(focus);
        // last() must not be called on an empty array. A turn without a "question" gives an empty
        // quote.
        if (!recentTurns.isEmpty()) {
            const QString previous = recentTurns.last().toObject().value("question").toString();
            parts << QStringLiteral("\n5. 衔接：与上一个问题「%1」保持一致。").arg(shorten(previous, 24));
        }
        parts << QStringLiteral("\n最后用一句话总结，留出追问空间。");
    }
    return parts.join(QString());
}

QStringList chunks(const QString& text, int size)
{
    QStringList result;
    qsizetype pos = 0;
    // With a size of 0 or less the position would not advance and the loop would not end.
    size = qMax(1, size);
    while (pos < text.size()) {
        qsizetype end = qMin(text.size(), pos + size);
        // Takes the second half of a pair along, so a piece can be one unit longer than asked:
        // "a😀b" with size 2 gives "a😀" and "b".
        if (end < text.size() && text.at(end - 1).isHighSurrogate())
            ++end;
        result.append(text.mid(pos, end - pos));
        pos = end;
    }
    return result;
}

QString preparedDigest(const QString& mode, const QJsonArray& uploaded, const QJsonArray& supplemental,
                       const QString& description)
{
    QStringList lines;
    lines << QStringLiteral("%1准备摘要").arg(modeName(mode));
    // Collects the text that the key words and the first sentences are drawn from. Uploaded
    // documents go in first, then supplemental ones, then the description, so the description
    // supplies sentences only when the documents give fewer than three.
    QString allText;
    auto list = [&](const QJsonArray& documents, const QString& title) {
        // An empty list writes no line, not even its title.
        if (documents.isEmpty())
            return;
        QStringList names;
        for (const QJsonValue& v : documents) {
            const QJsonObject d = v.toObject();
            // The size shown beside the file name counts this text alone, without the local
            // digest.
            const QString text = d.value("extracted_text").toString();
            allText += text + QLatin1Char('\n') + d.value("local_structured_digest").toString() + QLatin1Char('\n');
            names << QStringLiteral("%1（%2 字）").arg(d.value("file_name").toString(), QString::number(text.size()));
        }
        lines << title + QStringLiteral("：") + names.join(QStringLiteral("；"));
    };
    list(uploaded, QStringLiteral("材料"));
    list(supplemental, QStringLiteral("补充材料"));
    if (!description.trimmed().isEmpty()) {
        lines << QStringLiteral("说明：") + shorten(description, 120);
        allText += description;
    }
    const QStringList words = keyWords(allText, 8);
    if (!words.isEmpty())
        lines << QStringLiteral("关键词：") + words.join(QStringLiteral("、"));
    const QStringList first = sentences(allText).mid(0, 3);
    for (const QString& s : first)
        lines << QStringLiteral("- ") + shorten(s, 80);
    return lines.join(QLatin1Char('\n'));
}

QJsonObject lectureSummary(const QString& sourceLanguage, const QString& targetLanguage,
                           const QString& transcript, const QString& translation)
{
    // Turns heard without source text leave only the translation to go by.
    const QStringList said = transcript.trimmed().isEmpty() ? sentences(translation) : sentences(transcript);
    // Both languages are searched here, even when the sentences come from the transcript alone.
    const QStringList words = keyWords(transcript + QLatin1Char(' ') + translation, 5);
    // value(0) gives an empty string when there are no sentences, where first() would not be
    // allowed. With a single key word, mid(0, 2) holds just that one and the joining word stays
    // out.
    const QString topic = words.isEmpty() ? shorten(said.value(0), 30)
                                          : QStringLiteral("%1（%2→%3）").arg(words.mid(0, 2).join(QStringLiteral("与")),
                                                                             sourceLanguage, targetLanguage);
    QJsonArray keyPoints;
    for (const QString& s : said.mid(0, 3))
        keyPoints.append(shorten(s, 100));
    QJsonArray keywords;
    for (const QString& w : words)
        keywords.append(w);
    // Unlike the key points, these are not limited in number, and a sentence may appear in both
    // lists.
    QJsonArray emphasis;
    static const QRegularExpression stressed(
        QStringLiteral("important|remember|key|must|exam|note|重点|注意|记住|考试|关键|必须"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString& s : said)
        if (stressed.match(s).hasMatch())
            emphasis.append(shorten(s, 100));
    QJsonArray todos;
    if (!words.isEmpty()) {
        todos.append(QJsonObject{{"category", "review"}, {"text", QStringLiteral("复习：") + words.first()}});
        // value() falls back to the first word, so a single key word fills all three tasks.
        // Without key words the list stays empty.
        todos.append(QJsonObject{{"category", "research"},
                                 {"text", QStringLiteral("查阅资料：") + words.value(1, words.first())}});
        todos.append(QJsonObject{{"category", "practice"},
                                 {"text", QStringLiteral("练习：用自己的话解释") + words.value(2, words.first())}});
    }
    return QJsonObject{{"topic", topic}, {"keyPoints", keyPoints}, {"keywords", keywords},
                       {"emphasis", emphasis}, {"todos", todos}};
}

} // namespace Content
