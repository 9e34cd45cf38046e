#include "viewmodel/ViewModelTuning.h"
#include "viewmodel/ViewModelTypes.h"

#include "AppInfo.h"

#include <QUrl>

QString FeedbackSubmissionError::description() const
{
    return QStringLiteral("请输入反馈内容");
}

const char* FeedbackSubmissionError::what() const noexcept
{
    return "请输入反馈内容";
}

QString canonicalUuidText(const QUuid& id)
{
    // Formatted by hand: display lists format every turn's id on each refresh.
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    const quint8 bytes[16] = {quint8(id.data1 >> 24), quint8(id.data1 >> 16), quint8(id.data1 >> 8), quint8(id.data1),
                              quint8(id.data2 >> 8),  quint8(id.data2),       quint8(id.data3 >> 8), quint8(id.data3),
                              id.data4[0], id.data4[1], id.data4[2], id.data4[3],
                              id.data4[4], id.data4[5], id.data4[6], id.data4[7]};
    QString text(36, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = QLatin1Char('-');
        const quint8 byte = bytes[i];
        *out++ = QChar(digits[byte >> 4]);
        *out++ = QChar(digits[byte & 0xF]);
    }
    return text;
}

namespace ViewModelTuning {

namespace {
QSet<QString> setOf(std::initializer_list<const char*> words)
{
    QSet<QString> set;
    for (const char* word : words)
        set.insert(QString::fromUtf8(word));
    return set;
}
} // namespace

const QSet<QString>& incompleteQuestionTailTokens()
{
    static const QSet<QString> tokens = setOf({
        "a", "about", "after", "an", "and", "are", "au", "aux", "avec", "can", "ce", "cet", "cette", "ces",
        "comment", "combien", "dans", "de", "des", "did", "do", "does", "du", "d", "en", "et", "for", "how",
        "in", "is", "la", "le", "les", "mon", "ma", "mes", "of", "or", "ou", "par", "pour", "pourquoi", "qu",
        "que", "quel", "quelle", "quelles", "quels", "qui", "quoi", "should", "sur", "t-elle", "t-il", "t-on",
        "the", "this", "to", "un", "une", "what", "when", "where", "which", "who", "why", "with", "would",
    });
    return tokens;
}

const QSet<QString>& incompleteQuestionTailPhrases()
{
    static const QSet<QString> phrases = setOf({
        "comment est-ce que", "en quoi", "est-ce que", "how do", "how does", "how is", "how many", "how much",
        "how would", "pourquoi est-ce que", "qu'est-ce que", "que signifie", "quest-ce que", "what are",
        "what does", "what is", "what would", "which is", "who is", "why are", "why does", "why is",
    });
    return phrases;
}

const QSet<QString>& openQuestionLeadTokens()
{
    static const QSet<QString> tokens = setOf({
        "comment", "combien", "how", "what", "when", "where", "which", "who", "why", "pourquoi", "que", "quel",
        "quelle", "quelles", "quels", "qui", "quoi", "qu'est-ce", "quest-ce",
    });
    return tokens;
}

const QSet<QString>& reasonQuestionLeadTokens()
{
    static const QSet<QString> tokens = setOf({"pourquoi", "why"});
    return tokens;
}

QString officialBackendBaseURL()
{
    QString url = QString::fromUtf8(AppInfo::backendBaseUrl);
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QSet<QString> officialDownloadHosts()
{
    return officialDownloadHosts(officialBackendBaseURL());
}

QSet<QString> officialDownloadHosts(const QString& backendBaseURL)
{
    // The domain and its web host, whichever of the two the backend uses.
    const QString host = QUrl(backendBaseURL).host().toLower();
    if (host.startsWith(QLatin1String("www.")))
        return {host, host.mid(4)};
    return {host, QStringLiteral("www.") + host};
}

} // namespace ViewModelTuning

QString LoginTurnstileClientState::kindName() const
{
    switch (m_kind) {
    case Kind::failed:
        return QStringLiteral("failed");
    case Kind::verified:
        return QStringLiteral("verified");
    case Kind::idle:
        break;
    }
    return QStringLiteral("idle");
}

QString AppUpdatePromptContext::modeName() const
{
    return mode == Mode::required ? QStringLiteral("required") : QStringLiteral("optional");
}

QVariant AppUpdatePromptContext::latestVersionForQml() const
{
    return latestVersion ? QVariant(*latestVersion) : QVariant();
}

QVariant AppUpdatePromptContext::downloadURLForQml() const
{
    return downloadURL ? QVariant(*downloadURL) : QVariant();
}
