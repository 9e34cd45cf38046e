#pragma once

#include <QSet>
#include <QString>
#include <QUrl>

#include <array>
#include <compare>
#include <optional>

struct RemoteAppUpdatePolicy;

// The pure rules of the update policy: semantic versions, build numbers,
// the prompts' texts and which download links may be opened.
namespace UpdatePolicy {

// Exactly three dot-separated non-negative decimal integers; leading zeros count as their value.
std::optional<std::array<qint64, 3>> semanticVersionComponents(const std::optional<QString>& version);
// The version trimmed, when it is semantic.
std::optional<QString> normalizedSemanticVersion(const std::optional<QString>& version);
// Pairwise from the first part; none when either is not semantic. `less`: a is older.
std::optional<std::strong_ordering> compareSemanticVersions(const std::optional<QString>& a,
                                                            const std::optional<QString>& b);
// The whole text as a decimal integer, at least 0; 0 when missing or not a number.
qint64 buildNumber(const std::optional<QString>& build);

QString requiredUpdateMessage(const RemoteAppUpdatePolicy& policy);
QString optionalUpdateMessage(const RemoteAppUpdatePolicy& policy);

// What a policy asks of this build. A required update comes before an
// optional one; a policy without usable semantic versions falls back to build
// numbers, and one without a latest build asks nothing (`none`).
struct UpdateDecision {
    enum class Kind { none, required, optional, current };
    Kind kind = Kind::none;
    // The version the prompt names.
    std::optional<QString> latestVersion;
    // An optional prompt is offered once per key.
    QString optionalPromptKey;
};
UpdateDecision decideUpdate(const RemoteAppUpdatePolicy& policy, const std::optional<QString>& currentVersion,
                            const std::optional<QString>& currentBuild);

// Two hosts: the domain of `backendBaseURL` with and without a leading "www." label.
QSet<QString> officialDownloadHosts(const QString& backendBaseURL);
// An https link on one of `hosts` (scheme and host compared in lower case).
bool isAllowedOfficialDownloadURL(const QUrl& url, const QSet<QString>& hosts);
// The link itself when it has a scheme, else resolved against `baseURL`;
// none when it is missing, blank or not allowed.
std::optional<QUrl> resolvedUpdateDownloadURL(const std::optional<QString>& link, const QString& baseURL,
                                              const QSet<QString>& hosts);

} // namespace UpdatePolicy
