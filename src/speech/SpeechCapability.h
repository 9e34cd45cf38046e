#pragma once

#include "models/PermissionAudit.h"
#include "speech/PulseAudio.h"

#include <QSet>
#include <QString>

#include <functional>

#include <optional>

class PermissionProvider;
class SpeechEngineProvider;

// What the ranged back end can do for one locale.
struct SpeechAnalyzerCapability {
    std::optional<QString> resolvedLocale; // the model's locale; none when no model serves it
    SpeechModelAssetState assetState = SpeechModelAssetState::unsupported;
    bool installAvailable = false;
    QString packageName; // the model's Debian package
    QString message;
    bool canRun() const { return assetState == SpeechModelAssetState::installed; }
};

struct SpeechCapability {
    PermissionAudit audit;
    std::optional<QString> speechAnalyzerLocale;
    // The sound server could not be asked.
    std::optional<AudioSystemError> soundServerFailure;
};

// Whether a model package could be installed now; empty: never.
using InstallProbe = std::function<bool()>;

// The capability audit: reads permissions and model files, never loads a
// model and never prompts. Blocking (it asks the sound server); runs on a
// worker thread. `installingPackages` are model packages being installed now.
SpeechCapability auditSpeechCapability(SpeechEngineProvider& engines, PermissionProvider& permissions,
                                       const InstallProbe& canInstall, const QString& localeIdentifier,
                                       const QSet<QString>& installingPackages = {});

SpeechAnalyzerCapability analyzerCapability(SpeechEngineProvider& engines, const InstallProbe& canInstall,
                                            const QString& localeIdentifier, const QSet<QString>& installingPackages);

// The names the user reads for the two ways of driving the engine.
QString rangedBackendLabel();
QString cumulativeBackendLabel();
QString speechLanguageDisplayName(const QString& localeIdentifier);
