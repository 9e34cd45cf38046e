#pragma once

#include "viewmodel/LanguageRecognizer.h"

#include <chrono>
#include <memory>

// Language recognition with fastText's language-identification model
// (lid.176.ftz). The model is loaded once, on a worker thread started by the
// first question asked of it (or a wait); until it is there, and when the file
// is not the pinned model (checked before fastText reads it), every text
// yields no hypothesis.
class FastTextLanguageRecognizer final : public LanguageRecognizer {
public:
    explicit FastTextLanguageRecognizer(const QString& modelPath = defaultModelPath());
    // Waits for a load still under way.
    ~FastTextLanguageRecognizer() override;

    std::vector<LanguageHypothesis> languageHypotheses(const QString& text, int maximum) override;
    // Waits at most `timeout` for the load; whether a model is ready.
    bool waitUntilLoaded(std::chrono::milliseconds timeout);

    // The program's own copy of the model: beside it, else in its data folder.
    static QString defaultModelPath();

private:
    struct Loader;
    std::unique_ptr<Loader> m_loader;
};
