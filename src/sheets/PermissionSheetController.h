#pragma once

#include "models/PermissionAudit.h"
#include "viewmodel/AppViewModel.h"
#include "viewmodel/GadgetListModel.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

// What stands on a permission row's trailing side: a pill (pillTitle,
// pillColor), a progress indicator, the grant and settings buttons, or the
// download button of the language pack or of the speech model. Views name
// the cases through the namespace (`PermissionRows.Trailing.pill`).
namespace PermissionRows {
Q_NAMESPACE
QML_ELEMENT
enum class Trailing { pill, progress, buttons, download, install };
Q_ENUM_NS(Trailing)
} // namespace PermissionRows

// One row of the permission sheet: its title over its detail and what
// stands on its trailing side. `kind` is the permission of a permission
// row, `name` its raw value (empty for the language-pack and speech-model
// rows).
struct PermissionSheetRow {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(Permissions::PermissionKind kind MEMBER kind CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString detail MEMBER detail CONSTANT)
    Q_PROPERTY(PermissionRows::Trailing trailing MEMBER trailing CONSTANT)
    Q_PROPERTY(QString pillTitle MEMBER pillTitle CONSTANT)
    Q_PROPERTY(QColor pillColor MEMBER pillColor CONSTANT)

public:
    PermissionKind kind = PermissionKind::speechRecognition;
    QString name;
    QString title;
    QString detail;
    PermissionRows::Trailing trailing = PermissionRows::Trailing::pill;
    QString pillTitle;
    QColor pillColor;

    friend bool operator==(const PermissionSheetRow&, const PermissionSheetRow&) = default;
};

// The permission sheet's words, rows and footer, derived afresh from the
// view model whenever one of its sources changes, and the sheet's actions.
// The sheet keeps no state of its own: the context (after sign-in or for
// the current mode) is the view model's.
class PermissionSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY sheetChanged)
    Q_PROPERTY(bool isPostLoginSetupFlow READ isPostLoginSetupFlow NOTIFY sheetChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY sheetChanged)
    Q_PROPERTY(bool needsRestartHint READ needsRestartHint NOTIFY sheetChanged)
    Q_PROPERTY(bool showsSpeechAssetRow READ showsSpeechAssetRow NOTIFY sheetChanged)
    Q_PROPERTY(bool showsTranslationRow READ showsTranslationRow NOTIFY sheetChanged)
    Q_PROPERTY(bool showsInstallAction READ showsInstallAction NOTIFY sheetChanged)
    Q_PROPERTY(QString title READ title NOTIFY sheetChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY sheetChanged)
    Q_PROPERTY(QString summaryTitle READ summaryTitle NOTIFY sheetChanged)
    Q_PROPERTY(QString summaryPillTitle READ summaryPillTitle NOTIFY sheetChanged)
    Q_PROPERTY(QColor summaryPillColor READ summaryPillColor NOTIFY sheetChanged)
    Q_PROPERTY(QString engineText READ engineText NOTIFY sheetChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY sheetChanged)
    // The last failure of an action (empty when none): the window's own
    // error line lies under the dimming, so the sheet repeats it, unless it
    // says what the status line says or "刷新状态" was pressed since.
    Q_PROPERTY(QString errorText READ errorText NOTIFY sheetChanged)
    Q_PROPERTY(QString primaryFooterTitle READ primaryFooterTitle NOTIFY sheetChanged)
    Q_PROPERTY(QString secondaryFooterTitle READ secondaryFooterTitle NOTIFY sheetChanged)
    // One row per required kind, as a list model of PermissionSheetRow rows.
    Q_PROPERTY(QAbstractItemModel* permissionRows READ permissionRowsModel CONSTANT)
    Q_PROPERTY(PermissionSheetRow translationRow READ translationRow NOTIFY sheetChanged)
    Q_PROPERTY(PermissionSheetRow speechAssetRow READ speechAssetRow NOTIFY sheetChanged)

public:
    explicit PermissionSheetController(QObject* parent = nullptr);

    AppViewModel* viewModel() const { return m_viewModel; }
    void setViewModel(AppViewModel* viewModel);

    bool isPostLoginSetupFlow() const;
    std::vector<PermissionKind> requiredKinds() const;
    bool isReady() const;
    bool needsRestartHint() const;
    bool showsSpeechAssetRow() const;
    bool showsTranslationRow() const;
    bool showsInstallAction() const;
    QString title() const;
    QString subtitle() const;
    QString summaryTitle() const;
    QString summaryPillTitle() const;
    QColor summaryPillColor() const;
    QString engineText() const;
    QString statusText() const;
    QString errorText() const;
    QString primaryFooterTitle() const;
    QString secondaryFooterTitle() const;
    std::vector<PermissionSheetRow> permissionRows() const;
    QAbstractItemModel* permissionRowsModel() { return &m_permissionRows; }
    PermissionSheetRow translationRow() const;
    PermissionSheetRow speechAssetRow() const;

    // The close button.
    Q_INVOKABLE void close();
    Q_INVOKABLE void requestPermission(Permissions::PermissionKind kind);
    Q_INVOKABLE void openSettings(Permissions::PermissionKind kind);
    Q_INVOKABLE void installSpeechAssets();
    Q_INVOKABLE void prepareTranslationAssets();
    // "稍后" closes; "刷新状态" checks again and leaves the sheet open.
    Q_INVOKABLE void pressSecondary();
    // "重新打开应用" relaunches; otherwise the sheet closes, and "开始辅助"
    // then starts the session.
    Q_INVOKABLE void pressPrimary();

Q_SIGNALS:
    void sheetChanged();

private:
    const PermissionAudit& audit() const;
    PermissionSheetRow permissionRow(PermissionKind kind) const;

    QPointer<AppViewModel> m_viewModel;
    std::vector<QMetaObject::Connection> m_connections;
    // The error shown when "刷新状态" was pressed: it speaks of the state before.
    std::optional<QString> m_refreshedError;
    GadgetList<PermissionSheetRow> m_permissionRows;
};
