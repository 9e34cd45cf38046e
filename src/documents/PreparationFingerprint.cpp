/*
 * Builds the texts behind two content fingerprints and hashes them. Both builders put their fields
 * in a fixed order, join them with line feeds and pass the result to the same hash. The materials
 * fingerprint reads the fingerprint each document already carries, so it touches neither the files
 * nor their text again.
 */
#include "documents/PreparationFingerprint.h"

#include "core/TextUtils.h"
#include "models/PreparedSession.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace PreparationFingerprint {

QString sha256(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString secondsText(double seconds)
{
    char buffer[64];
    const double magnitude = std::fabs(seconds);
    // Zero is named separately because it would fail the lower bound. Inside the range 12 becomes
    // "12" and gains ".0" below, and 0.0001 stays "0.0001"; 1e16 is the first large value to take
    // the scientific form.
    if (seconds == 0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
        QString text = QString::fromLatin1(buffer, result.ptr - buffer);
        if (!text.contains(QLatin1Char('.')))
            text += QStringLiteral(".0");
        return text;
    }
    // Very small or very large: mantissa and a signed two-digit exponent ("1e+16", "2.5e-05").
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::scientific);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString documentFingerprint(const QString& fileName, const QString& fileExtension, const QString& sourcePath,
                            quint64 fileSize, double modificationSeconds, const QString& normalizedText)
{
    const QStringList lines{fileName, fileExtension, sourcePath, QString::number(fileSize),
                            secondsText(modificationSeconds), normalizedText};
    return sha256(lines.join(QLatin1Char('\n')));
}

QString materialsFingerprint(AppMode mode, const std::vector<UploadedDocument>& uploadedDocuments,
                             const std::vector<UploadedDocument>& supplementalDocuments,
                             const QString& userDescription, LLMProviderKind provider, FastModelPreset model)
{
    QStringList fingerprints;
    for (const auto* list : {&uploadedDocuments, &supplementalDocuments})
        for (const UploadedDocument& document : *list)
            fingerprints.append(document.sourceFingerprint);
    // Sorting the joined lists makes the upload order irrelevant: "b" then "a" gives "a|b" either
    // way. Duplicates stay, so the same document given twice hashes differently from once.
    std::sort(fingerprints.begin(), fingerprints.end());
    const QStringList lines{QString::fromLatin1(promptVersion), rawValue(mode), rawValue(provider), rawValue(model),
                            TextUtils::trimmed(userDescription), fingerprints.join(QLatin1Char('|'))};
    return sha256(lines.join(QLatin1Char('\n')));
}

} // namespace PreparationFingerprint
