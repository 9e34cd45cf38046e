#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// What the web view needs of the process before the first one is made: on
// Qt 6.4 it reads the format of a shared OpenGL context even where the
// software scene graph draws (it then composits in software). Where OpenGL
// draws, the application object made that context at its start.
class WebViewContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // Makes the shared context where the software scene graph draws, once:
    // OpenGL is loaded for the web view only.
    Q_INVOKABLE static void prepare();
};
