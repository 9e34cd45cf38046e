/*
 * Creates the panel window from its QML through the application's own engine, gives it the frame
 * computed for the mode and returns from the constructor once it is exposed or the wait has run
 * out.
 */
#pragma once

#include "app/QuillorbitApp.h"
#include "overlay/OverlayLayout.h"
#include "overlay/SessionEndFlow.h"
#include "viewmodel/AppViewModel.h"
#include "TestPatience.h"

#include <QQmlComponent>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The overlay panel of the preferences' mode where the overlay lays it out
// in `available` (a screen's free area), over the fixture's view model.
class OverlayPanel {
public:
    OverlayPanel(QuillorbitApp& app, Scheduler& scheduler, AppMode mode, QRect available)
        : m_sessionEnd(app.viewModel(), scheduler)
    {
        QQmlComponent component(&app.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillorbit/Overlay/qml/OverlayPanelWindow.qml")));
        // Given as initial properties, so they are set before the component's creation completes.
        m_created.reset(component.createWithInitialProperties(
            {{QStringLiteral("sessionEnd"), QVariant::fromValue<QObject*>(&m_sessionEnd)},
             {QStringLiteral("translucentSurfaces"), false}}));
        m_panel = qobject_cast<QQuickWindow*>(m_created.get());
        EXPECT_TRUE(m_panel) << component.errorString().toStdString();
        // After a failed load window() stays null, so callers must check it.
        if (!m_panel)
            return;
        m_panel->setFlags(Qt::Tool | Qt::FramelessWindowHint);
        m_panel->setColor(QColor(0x22, 0x2a, 0x33));
        m_panel->setGeometry(overlayLayout(mode, QRectF(available)).frame.toRect());
        m_panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_panel, kTestPatienceMs));
    }
    QQuickWindow* window() const { return m_panel; }

private:
    // Declared before the window so that it is destroyed after it: the QML holds a plain pointer
    // to it.
    SessionEndFlow m_sessionEnd;
    std::unique_ptr<QObject> m_created;
    // The same object as `m_created`, which owns it.
    QQuickWindow* m_panel = nullptr;
};
