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
