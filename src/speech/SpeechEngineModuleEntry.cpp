// Built into the speech engine module only (see SpeechModules.h).
#include "speech/PocketSphinxEngine.h"
#include "speech/SpeechEngineModuleParts.h"

namespace {

std::unique_ptr<SpeechEngine> createPocketSphinxEngine(const SpeechModelLookup& model)
{
    return std::make_unique<PocketSphinxEngine>(model);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const SpeechEngineModule*
quillorbitSpeechEngineModule(ModuleLogFunction log)
{
    // Set on each call and before the table goes out, so the module's parts have their log by the
    // time the program can reach them through these pointers.
    setModuleLog(log);
    static const SpeechEngineModule module{&createPocketSphinxEngine, &createSoxrResampler, &loadFastTextModel};
    return &module;
}
