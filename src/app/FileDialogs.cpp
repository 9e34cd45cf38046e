#include "app/FileDialogs.h"

#include "design/WindowPlacement.h"
#include "diagnostics/DebugLog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QScreen>

FileDialogHost::FileDialogHost()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

FileDialogHost::~FileDialogHost() = default;

bool FileDialogHost::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress) {
        // Every press reaches the window first; the dialogs' own windows are
        // widgets' and are left out.
        if (auto* window = qobject_cast<QWindow*>(watched); window && !window->inherits("QWidgetWindow"))
            m_lastPressed = window;
    }
    return false;
}

QWindow* FileDialogHost::requestingWindow() const
{
    // A dialog pressed in has closed by the time its answer asks for a
    // folder: the window it stood over asks (the overlay's end-of-session
    // dialog hands it to the overlay, never to a window beneath it).
    for (QWindow* window = m_lastPressed; window; window = window->transientParent())
        if (window->isVisible())
            return window;
    return QGuiApplication::focusWindow();
}

bool FileDialogHost::run(QFileDialog& dialog)
{
    if (m_open || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        debugLog(QStringLiteral("dialogs"), QStringLiteral("file dialog refused: another one is open"));
        return false;
    }
    m_open = true;
    const auto done = qScopeGuard([this] { m_open = false; });
    // Qt's own dialog: the same on every desktop, and one that tests can drive.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (QWindow* parent = requestingWindow()) {
        dialog.winId();
        if (QWindow* handle = dialog.windowHandle())
            handle->setTransientParent(parent);
        placeOver(dialog, *parent);
    }
    return dialog.exec() == QDialog::Accepted;
}

void FileDialogHost::placeOver(QFileDialog& dialog, const QWindow& parent)
{
    // Qt centres a dialog only over a widget parent, and a window manager
    // may put one in a corner: centred over the window that asked, on its
    // screen, no larger than the screen.
    QScreen* screen = parent.screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    dialog.adjustSize();
    const QSize size = dialog.size().boundedTo(available.size());
    if (size != dialog.size())
        dialog.resize(size);
    dialog.move(dialogPosition(parent.frameGeometry(), size, available, WindowPlacement::kScreenMargin));
}

QStringList FileDialogHost::caseInsensitivePatterns(const QStringList& patterns)
{
    QStringList result;
    for (const QString& pattern : patterns) {
        QString any;
        for (const QChar c : pattern) {
            const QChar lower = c.toLower();
            const QChar upper = c.toUpper();
            if (lower != upper)
                any += QLatin1Char('[') + lower + upper + QLatin1Char(']');
            else
                any += c;
        }
        if (!result.contains(any))
            result << any;
    }
    return result;
}

namespace {
std::optional<QString> firstChosen(const QFileDialog& dialog)
{
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}
} // namespace

std::optional<QString> QtFolderChooser::chooseFolder(const QString& message)
{
    QFileDialog dialog;
    dialog.setWindowTitle(message);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("选择文件夹"));
    dialog.setDirectory(QDir::homePath());
    if (!m_host->run(dialog))
        return std::nullopt;
    return firstChosen(dialog);
}

std::optional<QString> QtFolderChooser::chooseSaveFile(const QString& message, const QString& proposedName)
{
    QFileDialog dialog;
    dialog.setWindowTitle(message);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDirectory(QDir::homePath());
    dialog.selectFile(proposedName);
    if (!m_host->run(dialog))
        return std::nullopt;
    return firstChosen(dialog);
}

QStringList QtDocumentPicker::chooseFiles(const DocumentPickerRequest& request)
{
    QFileDialog dialog;
    dialog.setWindowTitle(request.message);
    dialog.setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setDirectory(QDir::homePath());
    if (!request.nameFilters.isEmpty()) {
        // The list of types shows the description alone, not the long patterns.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setNameFilter(QStringLiteral("支持的文件 (%1)")
                                 .arg(FileDialogHost::caseInsensitivePatterns(request.nameFilters).join(QLatin1Char(' '))));
    }
    if (!m_host->run(dialog))
        return {};
    return dialog.selectedFiles();
}
