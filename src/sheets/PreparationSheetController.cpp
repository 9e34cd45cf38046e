#include "sheets/PreparationSheetController.h"

PreparationSheetController::PreparationSheetController(QObject* parent)
    : QObject(parent)
{
}

PreparationSheetController::~PreparationSheetController() = default;

void PreparationSheetController::setViewModel(AppViewModel* viewModel)
{
    if (m_viewModel == viewModel)
        return;
    m_viewModel = viewModel;
    attach();
}

void PreparationSheetController::setMode(AppMode mode)
{
    if (m_modeSet)
        return;
    m_mode = mode;
    m_modeSet = true;
    attach();
}

void PreparationSheetController::setModeName(const QString& mode)
{
    if (const std::optional<AppMode> parsed = fromRawValue<AppMode>(mode))
        setMode(*parsed);
}
