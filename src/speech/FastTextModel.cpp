// Built into the speech engine module only (see SpeechModules.h).
#include "diagnostics/DebugLog.h"
#include "speech/SpeechEngineModuleParts.h"

#include <fasttext/fasttext.h>

#include <sstream>

namespace {

// Owns a loaded fastText model and turns its predictions into labels with probabilities.
class FastTextModel final : public LanguageIdentificationModel {
public:
    explicit FastTextModel(std::unique_ptr<fasttext::FastText> model) : m_model(std::move(model)) {}

    std::vector<std::pair<std::string, double>> predict(const std::string& line, int maximum) const override
    {
        std::istringstream input(line);
        std::vector<std::pair<fasttext::real, std::string>> predictions;
        // The threshold of 0.0 drops no label for being unlikely, so `maximum` sets the limit.
        // Reading stops at the first newline, and an empty line gives no predictions.
        m_model->predictLine(input, predictions, maximum, 0.0);
        std::vector<std::pair<std::string, double>> labelled;
        labelled.reserve(predictions.size());
        // fastText puts the probability first, so each pair is turned round; the label can be
        // moved because `predictions` ends with this call.
        for (auto& [probability, label] : predictions)
            labelled.emplace_back(std::move(label), double(probability));
        return labelled;
    }

private:
    std::unique_ptr<const fasttext::FastText> m_model;
};

} // namespace

std::unique_ptr<const LanguageIdentificationModel> loadFastTextModel(const std::string& path)
{
    auto model = std::make_unique<fasttext::FastText>();
    try {
        model->loadModel(path);
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("language-recognition"), QStringLiteral("model not loaded path=")
                                                            + QString::fromStdString(path) + QStringLiteral(" error=")
                                                            + QString::fromUtf8(error.what()));
        // A load that throws is logged and ends as null, so the caller must check the result.
        return nullptr;
    }
    return std::make_unique<FastTextModel>(std::move(model));
}
