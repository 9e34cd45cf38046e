#pragma once

// The floating overlay panel as the view model's observers adjust it. Both
// calls do nothing while the panel has not been created; the controller
// applies the current opacity and pin itself each time it shows the panel.
class OverlayControl {
public:
    virtual ~OverlayControl() = default;
    virtual void updateAppearance(double opacity) = 0;
    // Keep-above when pinned, the normal level otherwise.
    virtual void setPinned(bool pinned) = 0;
};

// Stands in until the overlay window is built: there is no panel to adjust.
class PanelLessOverlayControl final : public OverlayControl {
public:
    void updateAppearance(double) override {}
    void setPinned(bool) override {}
};
