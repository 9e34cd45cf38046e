/*
 * Keeps one process-wide provider function, which the application sets and the QML singleton
 * factory calls to get the view model.
 */
#include "viewmodelqml/ViewModelAccess.h"

#include <QJSEngine>

namespace {
std::function<AppViewModel*()>& providerSlot()
{
    static std::function<AppViewModel*()> provider;
    return provider;
}
} // namespace

void ViewModelAccess::provide(std::function<AppViewModel*()> provider)
{
    providerSlot() = std::move(provider);
}

AppViewModel* ViewModelAccess::provided()
{
    const std::function<AppViewModel*()>& provider = providerSlot();
    return provider ? provider() : nullptr;
}

AppViewModel* AppViewModelForeign::create(QQmlEngine*, QJSEngine*)
{
    AppViewModel* model = ViewModelAccess::provided();
    // The engine would otherwise take ownership of what the factory returns and delete the
    // application's object.
    if (model)
        QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    return model;
}
