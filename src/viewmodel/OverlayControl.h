#pragma once

// The floating overlay panel as the view model drives it. The appearance
// calls do nothing while the panel has not been created; show() creates it
// on first use and applies the current opacity and pin itself.
class OverlayControl {
public:
    virtual ~OverlayControl() = default;
    virtual void updateAppearance(double opacity) = 0;
    // Keep-above when pinned, the normal level otherwise.
    virtual void setPinned(bool pinned) = 0;
    // Brings the panel to the front without activating the application.
    virtual void show() = 0;
    // Orders the panel out; it stays for the next show().
    virtual void hide() = 0;
};

// Stands in until the overlay window is built: there is no panel to adjust.
class PanelLessOverlayControl final : public OverlayControl {
public:
    void updateAppearance(double) override {}
    void setPinned(bool) override {}
    void show() override {}
    void hide() override {}
};
