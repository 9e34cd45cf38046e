#pragma once

#include "AppTestSupport.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class GalleryTest;
class SessionEndFlow;

// One picture of the gallery: `screens/<screen>.qml` drawn in the state
// named `state` (the QML reads it as `galleryState`), saved as
// <build>/screenshots/<screen>-<state>.png.
struct GalleryShot {
    QString screen;
    QString state;
    // Before the screen loads: set up the view model of the fixture.
    std::function<void(GalleryTest&)> prepare = {};
    // Once the screen shows: clicks and key presses that bring the state
    // about, waiting for what they start (popovers, sheets).
    std::function<void(GalleryTest&)> act = {};
};

// Every shot, in the order of the index page. Views add theirs in
// GalleryShots.cpp.
const std::vector<GalleryShot>& galleryShots();

// The application over the view-model fixture, one screen loaded from the
// gallery's QML folder in a window of its own size.
class GalleryTest : public AppTest {
public:
    // Runs what the view model left for a later turn (its list refreshes).
    void settle() { runLaterTurns(); }
    QQuickWindow* window() const { return m_window.get(); }
    // The application of the fixture, for a shot's set-up.
    QuillorbitApp& application() { return *app; }
    // The fixture's backend, whose calls wait until a shot answers them.
    FakeBackend& fakeBackend() { return backend; }
    // The end-of-session flow a screen gets when it declares `sessionEnd`.
    SessionEndFlow& sessionEnd() { return *m_sessionEnd; }
    // Moves the pointer over the item `objectName`.
    void hover(const QString& objectName);
    QQuickItem* item(const QString& objectName) const;
    QQuickWindow* childWindow(const QString& objectName) const;
    void click(const QString& objectName);
    void press(const QString& objectName);
    // Waits (event-driven, with a generous backstop) until `done` holds.
    bool waitFor(const std::function<bool()>& done);
    // Clicks `control` and waits until the PopoverWindow `popover` has faded in.
    void openPopover(const QString& control, const QString& popover);
    // Opens the child window (sheet, alert) `objectName` and waits until it shows.
    void openWindow(const QString& objectName);

protected:
    void show(const GalleryShot& shot);
    // The window and every shown window transient for it, as one picture;
    // on the way, every shown text must draw real glyphs.
    QImage capture() const;

private:
    std::unique_ptr<SessionEndFlow> m_sessionEnd;
    std::unique_ptr<QQuickWindow> m_window;
};
