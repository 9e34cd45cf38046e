#pragma once

#include <QObject>

#include <memory>

class AppViewModel;
class Scheduler;
class TranslationDriver;
class TranslationEngine;
class TranslationPreparationDriver;

// The on-device translation drivers, living with the view model: the
// transcript and answer drivers follow its pending jobs and the current
// pair, the preparation driver its language-pack token. Each reports back
// through the view model's completion and failure operations.
class TranslationDriverHost : public QObject {
    Q_OBJECT
public:
    TranslationDriverHost(AppViewModel& viewModel, TranslationEngine& engine, Scheduler& scheduler);
    ~TranslationDriverHost() override;

private:
    void pairChanged();

    std::unique_ptr<TranslationDriver> m_transcriptDriver;
    std::unique_ptr<TranslationDriver> m_answerDriver;
    std::unique_ptr<TranslationPreparationDriver> m_preparationDriver;
};
