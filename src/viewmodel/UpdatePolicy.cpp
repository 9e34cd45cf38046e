/*
 * Judges from a remote policy whether the running build must update, may update or is current,
 * words the matching prompt, and filters the download link. Version texts are trimmed and parsed
 * into three integers before decideUpdate compares them; build numbers are its second resort.
 * Links are resolved first and then checked against the official hosts. The functions keep no
 * state, and unusable input gives an empty optional or a default instead of an error.
 */
#include "viewmodel/UpdatePolicy.h"

#include "backend/RemoteAppRecords.h"
#include "core/TextUtils.h"

#include <QStringList>

#include <algorithm>

namespace UpdatePolicy {

namespace {
// Digits only, optionally after one sign; fails on overflow.
std::optional<qint64> decimal(const QString& text, bool allowSign)
{
    qsizetype start = 0;
    bool negative = false;
    if (allowSign && !text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        start = 1;
    }
    // Empty text, or a sign with nothing after it, is not a number.
    if (start == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        // Tested before multiplying, since signed overflow is undefined. With value
        // 922337203685477580 a digit 7 still fits and gives the largest qint64, while an 8 is
        // refused.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// A missing and a blank version both come out empty, which is how the messages choose the wording
// without a version.
QString trimmedVersion(const RemoteAppUpdatePolicy& policy)
{
    return TextUtils::trimmed(policy.latestVersion.value_or(QString()));
}
} // namespace

std::optional<std::array<qint64, 3>> semanticVersionComponents(const std::optional<QString>& version)
{
    if (!version)
        return std::nullopt;
    // Empty parts are kept so that a stray dot counts: "1..2.3" gives four pieces and is refused,
    // where skipping them would read it as 1.2.3.
    const QStringList pieces = version->split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    std::array<qint64, 3> components{};
    for (int i = 0; i < 3; ++i) {
        const std::optional<qint64> value = decimal(pieces[i], false);
        if (!value)
            return std::nullopt;
        components[size_t(i)] = *value;
    }
    return components;
}

std::optional<QString> normalizedSemanticVersion(const std::optional<QString>& version)
{
    if (!version)
        return std::nullopt;
    // Trimming has to come first, because the parser refuses spaces: " 1.2.3" is semantic only
    // once trimmed.
    const QString trimmed = TextUtils::trimmed(*version);
    if (!semanticVersionComponents(trimmed))
        return std::nullopt;
    return trimmed;
}

std::optional<std::strong_ordering> compareSemanticVersions(const std::optional<QString>& a,
                                                            const std::optional<QString>& b)
{
    const auto left = semanticVersionComponents(a);
    const auto right = semanticVersionComponents(b);
    if (!left || !right)
        return std::nullopt;
    // Arrays compare element by element as numbers, so 1.10.0 is newer than 1.9.9, unlike in a
    // text comparison.
    return *left <=> *right;
}

qint64 buildNumber(const std::optional<QString>& build)
{
    if (!build)
        return 0;
    // The sign is accepted and then clamped: "+42" gives 42, "-5" gives 0 and "12a" gives 0.
    return std::max<qint64>(0, decimal(*build, true).value_or(0));
}

QString requiredUpdateMessage(const RemoteAppUpdatePolicy& policy)
{
    const QString version = trimmedVersion(policy);
    if (version.isEmpty())
        return QStringLiteral("当前版本已停止支持，请更新后继续使用。");
    return QStringLiteral("当前版本已停止支持，请先更新到 ") + version + QStringLiteral(" 后继续使用。");
}

QString optionalUpdateMessage(const RemoteAppUpdatePolicy& policy)
{
    const QString version = trimmedVersion(policy);
    if (version.isEmpty())
        return QStringLiteral("发现新版本，建议更新以获得更稳定的体验。");
    return QStringLiteral("发现新版本 ") + version + QStringLiteral("，建议更新以获得更稳定的体验。");
}

QSet<QString> officialDownloadHosts(const QString& backendBaseURL)
{
    // The domain and its web host, whichever of the two the backend uses.
    const QString host = QUrl(backendBaseURL).host().toLower();
    if (host.startsWith(QLatin1String("www.")))
        return {host, host.mid(4)};
    return {host, QStringLiteral("www.") + host};
}

bool isAllowedOfficialDownloadURL(const QUrl& url, const QSet<QString>& hosts)
{
    // A base URL without a host puts an empty string into the host set, so an empty host must be
    // refused before the lookup.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return false;
    return url.scheme().toLower() == QLatin1String("https") && hosts.contains(url.host().toLower());
}

UpdateDecision decideUpdate(const RemoteAppUpdatePolicy& policy, const std::optional<QString>& currentVersion,
                            const std::optional<QString>& currentBuild)
{
    using Kind = UpdateDecision::Kind;
    const std::optional<QString> latest = normalizedSemanticVersion(policy.latestVersion);
    const std::optional<QString> minimum = normalizedSemanticVersion(policy.minimumRequiredVersion);
    const std::optional<QString> current = normalizedSemanticVersion(currentVersion);
    // One usable bound is enough to decide by version, and build numbers are then not consulted.
    // With minimum 1.3.0 and latest 1.4.0, version 1.2.0 is required to update, 1.3.5 is offered
    // "version:1.4.0", and 1.4.0 is current.
    if (current && (latest || minimum)) {
        if (minimum && compareSemanticVersions(current, minimum) == std::strong_ordering::less)
            return {Kind::required, latest, {}};
        if (latest && compareSemanticVersions(current, latest) == std::strong_ordering::less)
            return {Kind::optional, latest, QStringLiteral("version:") + *latest};
        return {Kind::current, latest, {}};
    }
    const qint64 latestBuild = std::max<qint64>(0, policy.latestBuild);
    // Without a latest build nothing is asked, even if the policy sets a minimum build.
    if (latestBuild == 0)
        return {Kind::none, policy.latestVersion, {}};
    const qint64 build = buildNumber(currentBuild);
    // A missing or unreadable build counts as 0, so it falls below any positive minimum. With
    // minimum 100 and latest 120, build 90 is required to update and build 110 gets the key
    // "build:120".
    if (build < std::max<qint64>(0, policy.minimumRequiredBuild))
        return {Kind::required, policy.latestVersion, {}};
    if (build < latestBuild)
        return {Kind::optional, policy.latestVersion, QStringLiteral("build:") + QString::number(latestBuild)};
    return {Kind::current, policy.latestVersion, {}};
}

std::optional<QUrl> resolvedUpdateDownloadURL(const std::optional<QString>& link, const QString& baseURL,
                                              const QSet<QString>& hosts)
{
    if (!link)
        return std::nullopt;
    const QString trimmed = TextUtils::trimmed(*link);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl absolute(trimmed, QUrl::StrictMode);
    QUrl candidate;
    // A link that fails strict parsing also takes the other branch, where it is parsed tolerantly.
    if (absolute.isValid() && !absolute.scheme().isEmpty()) {
        candidate = absolute;
    } else {
        const QUrl base(baseURL, QUrl::StrictMode);
        const QUrl relative(trimmed, QUrl::TolerantMode);
        if (!base.isValid() || base.scheme().isEmpty() || !relative.isValid())
            return std::nullopt;
        candidate = base.resolved(relative);
    }
    // Checked after resolving, because a relative link can still change the host:
    // "//other.example/app" keeps only the scheme of the base.
    if (!isAllowedOfficialDownloadURL(candidate, hosts))
        return std::nullopt;
    return candidate;
}

} // namespace UpdatePolicy
