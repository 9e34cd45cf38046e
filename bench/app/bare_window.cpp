// The baseline of the start-up benchmark: a bare Qt Quick window of the main
// window's size and colour in a program that links Qt Quick and nothing else.
#include "StartReport.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 460; height: 452; visible: true; color: \"#bcc4d1\" }");
    StartReport::reportFrom(qobject_cast<QQuickWindow*>(engine.rootObjects().value(0)));
    return application.exec();
}
