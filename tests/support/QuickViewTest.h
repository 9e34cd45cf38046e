#pragma once

#include "AppTestSupport.h"

#include "models/LocaleNames.h"
#include "viewmodel/AppViewModel.h"
#include "TestPatience.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

// One view built from QML text, alone in a window, over the application of
// the view-model fixture; found by object name and clicked with real mouse
// events. `makeApp()` first, then `showView`.
class QuickViewTest : public AppTest {
protected:
    void TearDown() override
    {
        view.reset();
        window.close();
    }

    void showView(const char* qml, QSize size)
    {
        QQmlComponent component(&app->engine());
        component.setData(qml, QUrl(QStringLiteral("file:///view-test.qml")));
        view.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(view) << component.errorString().toStdString();
        window.resize(size);
        view->setParentItem(window.contentItem());
        view->setSize(size);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kTestPatienceMs));
    }

    // Chinese language names, and the shared pair of lecture and the
    // answering modes from Catalan (加泰罗尼亚语, six characters) to Galician
    // (加利西亚语, five): the longest names a language button shows. The
    // names are the default again once the returned guard goes.
    [[nodiscard]] std::shared_ptr<void> longLanguageNames()
    {
        LocaleNames::setCurrent(std::make_shared<IcuLocaleNames>(QStringLiteral("zh_CN")));
        app->viewModel().updatePreferences([](AppPreferences& p) {
            p.lectureTranslationPair.source = SupportedTranslationLanguage(QStringLiteral("ca"));
            p.lectureTranslationPair.target = SupportedTranslationLanguage(QStringLiteral("gl"));
        });
        runLaterTurns();
        return std::shared_ptr<void>(nullptr, [](void*) { LocaleNames::setCurrent(nullptr); });
    }
    // The view and its window made `size`.
    void resizeView(QSize size)
    {
        window.resize(size);
        view->setSize(size);
    }

    QQuickItem* item(const QString& name) const
    {
        QQuickItem* found = findItem(view.get(), name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    bool visible(const QString& name) const
    {
        const QList<QQuickItem*> found = findItems(view.get(), name);
        return std::any_of(found.begin(), found.end(), [](QQuickItem* item) { return item->isVisible(); });
    }
    // One of the view's own windows (popovers), once made.
    static QQuickWindow* windowNamed(const QString& name)
    {
        for (QWindow* w : QGuiApplication::allWindows())
            if (w->objectName() == name)
                return qobject_cast<QQuickWindow*>(w);
        return nullptr;
    }
    static void click(QQuickItem* target)
    {
        ASSERT_TRUE(target);
        QTest::mouseClick(target->window(), Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
    }
    void click(const QString& name) { click(item(name)); }

    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
};
