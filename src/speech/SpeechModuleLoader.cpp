// The program's side of the sound server and speech engine modules.
#include "speech/SpeechModules.h"

#include "diagnostics/DebugLog.h"
#include "speech/PulseAudio.h"

#include <QFile>

namespace {

const QString kCategory = QStringLiteral("speech");

// Entry is the type of the module's entry function, so the looked-up symbol is called with its
// declared signature and the table's type follows from it. Null when no entry was found.
template <typename Entry>
auto load(const QStringList& paths, const char* symbol, const QString& name)
{
    const auto entry = reinterpret_cast<Entry>(loadModuleEntry(paths, symbol, kCategory, name, &debugLog));
    return entry ? entry(&debugLog) : nullptr;
}

} // namespace

const SoundServerModule* detail::loadSoundServerModule(const char* path)
{
    // Nothing is cached here, unlike in soundServerModule(): each call goes through the loader
    // again with this one path.
    return load<decltype(&quillorbitSoundServerModule)>({QFile::decodeName(path)}, QUILLORBIT_SOUND_SERVER_MODULE_ENTRY,
                                                        QStringLiteral("sound server module"));
}

const SpeechEngineModule* detail::loadSpeechEngineModule(const char* path)
{
    return load<decltype(&quillorbitSpeechEngineModule)>({QFile::decodeName(path)}, QUILLORBIT_SPEECH_ENGINE_MODULE_ENTRY,
                                                         QStringLiteral("speech engine module"));
}

const SoundServerModule& detail::requireSoundServer(const SoundServerModule* module)
{
    // The first text is for the user, the second is the cause for the log; the loader has already
    // logged the details.
    if (!module)
        throw AudioSystemError(QStringLiteral("无法连接系统声音服务"),
                               QStringLiteral("the sound server module did not load (see the speech log lines)"));
    return *module;
}

const SpeechEngineModule& detail::requireSpeechEngines(const SpeechEngineModule* module)
{
    if (!module)
        throw SpeechEngineError(QStringLiteral("语音识别器不可用"),
                                QStringLiteral("the speech engine module did not load (see the speech log lines)"));
    return *module;
}

const SoundServerModule* soundServerModule()
{
    // The initialiser runs once, even when several threads make the first call together. A null
    // result is kept as well, so a module installed later is not found until the program restarts.
    static const SoundServerModule* const loaded = load<decltype(&quillorbitSoundServerModule)>(
        moduleCandidates(QStringLiteral(QUILLORBIT_SOUND_SERVER_MODULE_FILE)),
        QUILLORBIT_SOUND_SERVER_MODULE_ENTRY, QStringLiteral("sound server module"));
    return loaded;
}

const SpeechEngineModule* speechEngineModule()
{
    static const SpeechEngineModule* const loaded = load<decltype(&quillorbitSpeechEngineModule)>(
        moduleCandidates(QStringLiteral(QUILLORBIT_SPEECH_ENGINE_MODULE_FILE)),
        QUILLORBIT_SPEECH_ENGINE_MODULE_ENTRY, QStringLiteral("speech engine module"));
    return loaded;
}

bool speechEngineModuleInstalled()
{
    // Looks for the file among the same candidates speechEngineModule() tries, so true does not
    // promise that the module loads.
    return moduleFileExists(moduleCandidates(QStringLiteral(QUILLORBIT_SPEECH_ENGINE_MODULE_FILE)));
}
