#pragma once

#include <QVariantMap>

class AppViewModel;
class QQuickWindow;
class QWindow;

// What the application shell lends the overlay controller once its QML
// engine exists: the panel built from that engine (its root view reading the
// view model), the view model whose state every show applies, and the main
// window for the choice of screen.
class OverlayPanelHost {
public:
    virtual ~OverlayPanelHost() = default;
    // A new, hidden panel window given `properties` as it is built; none when
    // it cannot be built. The caller owns it.
    virtual QQuickWindow* buildPanel(const QVariantMap& properties) = 0;
    virtual AppViewModel& viewModel() = 0;
    // May be none.
    virtual QWindow* mainWindow() const = 0;
};
