/*
 * Turns pair statuses and engine errors into the Chinese sentences a user reads, and statuses into
 * the English words a log line carries. Both message functions draw on the same two sentences, so
 * a missing language pack reads alike whether a status or an error revealed it.
 */
#include "TranslationMessages.h"

namespace TranslationMessages {

namespace {

QString downloadFirst(const QString& label)
{
    return QStringLiteral("请先在系统里下载 ") + label + QStringLiteral(" 的语言包，然后再使用本地翻译");
}

} // namespace

QString unsupportedPairMessage(const QString& label)
{
    return QStringLiteral("当前系统不支持 ") + label + QStringLiteral(" 的本地翻译");
}

QString availabilityMessage(TranslationPairStatus status, const QString& pairLabel)
{
    switch (status) {
    case TranslationPairStatus::needsDownload:
        return downloadFirst(pairLabel);
    case TranslationPairStatus::unsupported:
        return unsupportedPairMessage(pairLabel);
    case TranslationPairStatus::installed:
        break;
    }
    // Reached for installed, which has no failure to explain; the caller gets a neutral sentence.
    return QStringLiteral("当前无法确认本地翻译语言包状态");
}

QString errorMessage(const TranslationError& error, const QString& pairLabel)
{
    switch (error.kind) {
    case TranslationErrorKind::notInstalled:
        return downloadFirst(pairLabel);
    case TranslationErrorKind::unsupportedLanguagePairing:
    case TranslationErrorKind::unsupportedSourceLanguage:
    case TranslationErrorKind::unsupportedTargetLanguage:
        return unsupportedPairMessage(pairLabel);
    case TranslationErrorKind::other:
        break;
    }
    // The engine's words pass through unchanged, so an empty description gives an empty message.
    return error.description;
}

QString statusText(TranslationPairStatus status)
{
    switch (status) {
    case TranslationPairStatus::installed:
        return QStringLiteral("installed");
    case TranslationPairStatus::needsDownload:
        // Logged as supported because the pair works once its pack is installed.
        return QStringLiteral("supported");
    case TranslationPairStatus::unsupported:
        break;
    }
    return QStringLiteral("unsupported");
}

} // namespace TranslationMessages
