#include "viewmodel/FastTextLanguageRecognizer.h"

#include "diagnostics/DebugLog.h"

#include <fasttext/fasttext.h>

#include <future>
#include <sstream>
#include <string>
#include <utility>

namespace {
const std::string labelPrefix = "__label__";

std::unique_ptr<const fasttext::FastText> loadModel(const std::string& path)
{
    auto model = std::make_unique<fasttext::FastText>();
    try {
        model->loadModel(path);
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("language-recognition"), QStringLiteral("model not loaded path=")
                                                            + QString::fromStdString(path) + QStringLiteral(" error=")
                                                            + QString::fromUtf8(error.what()));
        return nullptr;
    }
    return model;
}
} // namespace

struct FastTextLanguageRecognizer::Loader {
    std::string path;
    std::future<std::unique_ptr<const fasttext::FastText>> pending;
    std::unique_ptr<const fasttext::FastText> model;
    bool finished = false;

    // The model's few megabytes are read on first use, not at start.
    void start()
    {
        if (!pending.valid() && !finished)
            pending = std::async(std::launch::async, loadModel, path);
    }

    // The model once the load has finished; never blocks.
    const fasttext::FastText* ready()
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
    const fasttext::FastText* model = m_loader->ready();
    if (!model || maximum <= 0)
        return {};
    // The model reads one line.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    std::istringstream input(line.toStdString());
    std::vector<std::pair<fasttext::real, std::string>> predictions;
    model->predictLine(input, predictions, maximum, 0.0);

    std::vector<LanguageHypothesis> hypotheses;
    hypotheses.reserve(predictions.size());
    for (const auto& [probability, label] : predictions) {
        const std::string tag = label.starts_with(labelPrefix) ? label.substr(labelPrefix.size()) : label;
        hypotheses.push_back(LanguageHypothesis{QString::fromStdString(tag), double(probability)});
    }
    return hypotheses;
}

QString FastTextLanguageRecognizer::defaultModelPath()
{
    return QStringLiteral(QUILLORBIT_LANGUAGE_ID_MODEL);
}
