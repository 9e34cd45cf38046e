#pragma once

#include "models/AppMode.h"
#include "viewmodel/AppViewModel.h"

#include <QObject>
#include <QPointer>

// What both preparation sheets' controllers share: the view model and the
// sheet's mode, set by the view, and one change signal for everything the
// sheet shows.
class PreparationSheetController : public QObject {
    Q_OBJECT

    Q_PROPERTY(AppViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY sheetChanged)
    Q_PROPERTY(Modes::AppMode mode READ mode WRITE setMode NOTIFY sheetChanged)

public:
    explicit PreparationSheetController(QObject* parent = nullptr);
    ~PreparationSheetController() override;

    AppViewModel* viewModel() const { return m_viewModel; }
    void setViewModel(AppViewModel* viewModel);
    AppMode mode() const { return m_mode; }
    void setMode(AppMode mode);

Q_SIGNALS:
    void sheetChanged();
    // Asks the presenter to close the sheet.
    void dismissRequested();

protected:
    // The view model or the mode was set: follow the view model's signals anew.
    virtual void attach() = 0;

    QPointer<AppViewModel> m_viewModel;
    AppMode m_mode = AppMode::pre;
};
