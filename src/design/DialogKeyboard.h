#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

// Where the keyboard goes around a dialog window of the program. A dialog of
// a window that never takes the keyboard from another program (the overlay)
// keeps to that rule: opened while no window of the program holds the
// keyboard, it shows without taking it (a click on it does), and leaves the
// window beneath it free meanwhile. Every other dialog takes the keyboard as
// it opens. Closing while it holds the keyboard, a dialog hands it back to
// the window that had it before, else to the window the dialog belongs to:
// left to itself, the window manager gives it to no window of the program,
// and the program's keys (Ctrl+Q) would reach nothing.
class DialogKeyboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow* dialog READ dialog WRITE setDialog NOTIFY dialogChanged)

public:
    using QObject::QObject;

    QWindow* dialog() const { return m_dialog; }
    void setDialog(QWindow* dialog);

    // Before the dialog is shown: whether it is to take the keyboard once
    // shown. One that is not maps without taking it.
    Q_INVOKABLE bool opening();
    // Before the dialog is hidden, and once it is.
    Q_INVOKABLE void closing();
    Q_INVOKABLE void closed();

signals:
    void dialogChanged();

private:
    QPointer<QWindow> m_dialog;
    QPointer<QWindow> m_returnTo;
    // Where the keyboard goes once the dialog is hidden.
    QPointer<QWindow> m_target;
};
