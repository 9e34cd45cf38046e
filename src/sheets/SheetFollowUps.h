#pragma once

#include "viewmodel/AppViewModel.h"

#include <QMetaObject>

// What a sheet asks for after dismissing itself is submitted to the main
// queue with the view model as its context: it runs on a later turn, after
// the sheet (and whatever it owned) is gone.
inline void startSessionOnLaterTurn(AppViewModel& model)
{
    QMetaObject::invokeMethod(&model, [&model] { model.startSession(); }, Qt::QueuedConnection);
}
