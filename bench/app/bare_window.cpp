// The baselines of the start-up benchmark: a bare Qt Quick window of the main
// window's size and colour in a program that links Qt Quick and nothing else;
// with `--text`, the same window showing a few lines of Chinese in the app's
// font, the cost of drawing any Chinese text at all.
#include "StartReport.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv)
{
    StartReport::step("main");
    QGuiApplication application(argc, argv);
    StartReport::step("application");
    const bool withText = argc > 1 && qstrcmp(argv[1], "--text") == 0;
    QQmlApplicationEngine engine;
    engine.loadData(withText ? R"(
import QtQuick
Window {
    width: 460; height: 452; visible: true; color: "#bcc4d1"
    Column {
        x: 32; y: 60; spacing: 14
        Text { text: "Quillorbit"; font { family: "Noto Sans CJK SC"; pixelSize: 24; weight: Font.Bold } }
        Text { text: "登录   注册"; font { family: "Noto Sans CJK SC"; pixelSize: 14; weight: Font.DemiBold } }
        Text { text: "邮箱   密码   记住密码   自动登录   忘记密码"; font { family: "Noto Sans CJK SC"; pixelSize: 13 } }
        Text { text: "我已阅读并同意用户协议和隐私政策"; font { family: "Noto Sans CJK SC"; pixelSize: 12 } }
        Text { text: "登录并继续"; font { family: "Noto Sans CJK SC"; pixelSize: 15; weight: Font.DemiBold } }
    }
}
)"
                             : "import QtQuick\nWindow { width: 460; height: 452; visible: true; color: \"#bcc4d1\" }");
    StartReport::step("window");
    StartReport::reportFrom(qobject_cast<QQuickWindow*>(engine.rootObjects().value(0)));
    return application.exec();
}
