/*
 * Keeps a preparation sheet's view model and mode, and calls the subclass's attach() after each
 * real change; setting an equal value leaves its connections untouched.
 */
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
    if (m_mode == mode)
        return;
    m_mode = mode;
    attach();
}
