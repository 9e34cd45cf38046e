#pragma once

#include "speech/PocketSphinxEngine.h"

#include <memory>

// The English engine the speech benchmarks decode with: the installed model,
// or the one in the folder $QUILLORBIT_BENCH_MODEL_ROOT names. Throws
// SpeechEngineError when it does not load, as the program's engine does; a
// benchmark reports that for the case and goes on with the others.
inline std::unique_ptr<SpeechEngine> englishBenchEngine()
{
    PocketSphinxCatalog catalog = PocketSphinxCatalog::debian();
    if (const QString root = qEnvironmentVariable("QUILLORBIT_BENCH_MODEL_ROOT"); !root.isEmpty())
        catalog.modelRoot = root;
    PocketSphinxProvider provider(catalog);
    return provider.create(provider.lookup(QStringLiteral("en-US")));
}
