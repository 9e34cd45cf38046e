/*
 * Connects the view model to three on-device translation drivers: transcript text, answer text and
 * language-pack preparation. The constructor builds each driver from callbacks that read the
 * pending work and the current pair out of the view model, then passes the view model's change
 * signals on to the matching driver. Results and errors return through the same set of callbacks.
 * The view model, engine and scheduler are held by bare pointer, so they must outlive the drivers.
 */
#include "viewmodel/TranslationDriverHost.h"

#include "translation/TranslationDriver.h"
#include "translation/TranslationEngine.h"
#include "translation/TranslationPreparationDriver.h"
#include "viewmodel/AppViewModel.h"

TranslationDriverHost::TranslationDriverHost(AppViewModel& viewModel, TranslationEngine& engine, Scheduler& scheduler)
{
    AppViewModel* vm = &viewModel;
    // Shared by all three drivers. Each call asks the view model afresh, so a driver that reads
    // the pair after a swap gets the new languages and not those of construction time.
    const auto source = [vm] { return vm->currentSourceLanguage(); };
    const auto target = [vm] { return vm->currentTargetLanguage(); };
    const auto label = [vm] { return vm->currentTranslationPairLabel(); };

    TranslationDriver::Config transcript;
    transcript.kind = TranslationDriver::Kind::transcript;
    transcript.engine = &engine;
    transcript.scheduler = &scheduler;
    // Filled by position: pending request, source, target, label, completion, failure. Keep this
    // order when adding a binding.
    transcript.bindings = TranslationDriverBindings{
        [vm] { return vm->pendingLocalTranslationRequest(); },
        source,
        target,
        label,
        [vm](const QUuid& id, const QString& text) { vm->completeLocalTranslation(id, text); },
        [vm](const QUuid& id, const QString& text, const QString& error) { vm->failLocalTranslation(id, text, error); },
    };
    m_transcriptDriver = std::make_unique<TranslationDriver>(std::move(transcript));

    TranslationDriver::Config answer;
    answer.kind = TranslationDriver::Kind::answer;
    answer.engine = &engine;
    answer.scheduler = &scheduler;
    answer.bindings = TranslationDriverBindings{
        [vm] { return vm->pendingAnswerTranslationRequest(); },
        source,
        target,
        label,
        [vm](const QUuid& id, const QString& text) { vm->completeAnswerLocalTranslation(id, text); },
        [vm](const QUuid& id, const QString& text, const QString& error) {
            vm->failAnswerLocalTranslation(id, text, error);
        },
    };
    m_answerDriver = std::make_unique<TranslationDriver>(std::move(answer));

    TranslationPreparationDriver::Config preparation;
    preparation.engine = &engine;
    preparation.scheduler = &scheduler;
    // A token takes the place of the pending request and its id here, and completion carries no
    // text.
    preparation.bindings = TranslationPreparationBindings{
        [vm] { return vm->translationPreparationToken(); },
        source,
        target,
        label,
        [vm](const QUuid& token) { vm->completeTranslationPreparation(token); },
        [vm](const QUuid& token, const QString& error) { vm->failTranslationPreparation(token, error); },
    };
    m_preparationDriver = std::make_unique<TranslationPreparationDriver>(std::move(preparation));

    // Connected only once all three drivers exist, because the slots dereference them without a
    // null check.
    connect(vm, &AppViewModel::pendingLocalTranslationRequestChanged, this,
            [this] { m_transcriptDriver->pendingRequestChanged(); });
    connect(vm, &AppViewModel::pendingAnswerTranslationRequestChanged, this,
            [this] { m_answerDriver->pendingRequestChanged(); });
    connect(vm, &AppViewModel::translationPreparationTokenChanged, this, [this] { m_preparationDriver->tokenChanged(); });
    // The pair follows the preferences and, in drama mode, the detected language.
    connect(vm, &AppViewModel::preferencesChanged, this, &TranslationDriverHost::pairChanged);
    connect(vm, &AppViewModel::dramaAutoDetectedSourceLanguageChanged, this, &TranslationDriverHost::pairChanged);

    // Statuses that change by themselves (apt's list of installable packs
    // arrives after start-up) are checked again.
    engine.onStatusesChanged(this, [vm] { vm->refreshTranslationAvailability(); });

    // Both windows that host a driver exist for the whole run of the application.
    m_transcriptDriver->appear();
    m_answerDriver->appear();
    // A token set before the connection above existed changed unheard, so the current one is
    // looked at once here.
    m_preparationDriver->tokenChanged();
}

// Defined where the driver types are complete: the header only forward-declares them, and
// unique_ptr needs the full type to delete its object.
TranslationDriverHost::~TranslationDriverHost() = default;

// The drivers ignore a label that did not change.
void TranslationDriverHost::pairChanged()
{
    m_transcriptDriver->pairLabelChanged();
    m_answerDriver->pairLabelChanged();
    m_preparationDriver->pairChanged();
}
