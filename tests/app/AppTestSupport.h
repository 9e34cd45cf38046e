#pragma once

#include "ViewModelTest.h"

#include "app/QuillorbitApp.h"

#include <memory>

// The application over the view-model test fixture: real stores in a
// temporary folder, fakes for the rest, virtual time.
class AppTest : public ViewModelTest {
protected:
    ~AppTest() override { app.reset(); }

    QuillorbitApp& makeApp()
    {
        app = std::make_unique<QuillorbitApp>(paths(), scheduler, [this] {
            start();
            return QuillorbitApp::ViewModelBuild{std::move(vm), windows};
        });
        return *app;
    }

    std::unique_ptr<QuillorbitApp> app;
};
