#include "viewmodel/FastTextLanguageRecognizer.h"

#include "speech/SpeechModules.h"

#include <future>
#include <string>
#include <utility>

namespace {
const std::string labelPrefix = "__label__";

// fastText itself is in the speech engine module, loaded with the model.
std::unique_ptr<const LanguageIdentificationModel> loadModel(const std::string& path)
{
    const SpeechEngineModule* engines = speechEngineModule();
    return engines ? engines->loadLanguageIdentificationModel(path) : nullptr;
}
} // namespace

struct FastTextLanguageRecognizer::Loader {
    std::string path;
    std::future<std::unique_ptr<const LanguageIdentificationModel>> pending;
    std::unique_ptr<const LanguageIdentificationModel> model;
    bool finished = false;

    // The model's few megabytes are read on first use, not at start.
    void start()
    {
        if (!pending.valid() && !finished)
            pending = std::async(std::launch::async, loadModel, path);
    }

    // The model once the load has finished; never blocks.
    const LanguageIdentificationModel* ready()
    {
        start();
        if (!finished && pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            model = pending.get();
            finished = true;
        }
        return model.get();
    }
};

FastTextLanguageRecognizer::FastTextLanguageRecognizer(const QString& modelPath)
    : m_loader(std::make_unique<Loader>())
{
    m_loader->path = modelPath.toStdString();
}

FastTextLanguageRecognizer::~FastTextLanguageRecognizer() = default;

bool FastTextLanguageRecognizer::waitUntilLoaded(std::chrono::milliseconds timeout)
{
    m_loader->start();
    if (!m_loader->finished && m_loader->pending.wait_for(timeout) != std::future_status::ready)
        return false;
    return m_loader->ready() != nullptr;
}

std::vector<LanguageHypothesis> FastTextLanguageRecognizer::languageHypotheses(const QString& text, int maximum)
{
    const LanguageIdentificationModel* model = m_loader->ready();
    if (!model || maximum <= 0)
        return {};
    // The model reads one line.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const auto predictions = model->predict(line.toStdString(), maximum);

    std::vector<LanguageHypothesis> hypotheses;
    hypotheses.reserve(predictions.size());
    for (const auto& [label, probability] : predictions) {
        const std::string tag = label.starts_with(labelPrefix) ? label.substr(labelPrefix.size()) : label;
        hypotheses.push_back(LanguageHypothesis{QString::fromStdString(tag), double(probability)});
    }
    return hypotheses;
}

QString FastTextLanguageRecognizer::defaultModelPath()
{
    return QStringLiteral(QUILLORBIT_LANGUAGE_ID_MODEL);
}
