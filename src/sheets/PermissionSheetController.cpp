/*
 * Derives the permission sheet's rows, texts, colours and button titles from the view model, and
 * passes the user's presses back to it. Almost nothing is stored: a change in the view model leads
 * to one signal, on which the permission rows are rebuilt and the view reads the rest again. Two
 * flows share the code, the setup after login, which covers three system permissions, and the
 * check for the current mode, which adds translation and speech assets. Button titles and button
 * actions are chosen by the same conditions, so they have to be changed together.
 */
#include "sheets/PermissionSheetController.h"

#include "design/AppPalette.h"

namespace {

using PermissionRows::Trailing;

// The kind and the empty name are placeholders. permissionRow() overwrites both, while the
// translation and speech asset rows keep them, so the kind means nothing there.
PermissionSheetRow row(const QString& title, const QString& detail, Trailing trailing, const QString& pillTitle = {},
                       const QColor& pillColor = {})
{
    return {PermissionKind::speechRecognition, QString(), title, detail, trailing, pillTitle, pillColor};
}

// Names the Debian packages the user would install by hand.
QString packageNote(const QStringList& packages)
{
    return packages.isEmpty() ? QString() : QStringLiteral("（软件包 ") + packages.join(QStringLiteral("、")) + QStringLiteral("）");
}

// The states without a colour of their own are listed rather than covered by a default, so the
// compiler can point out a new one. They share the glow colour below.
QColor translationStatusColor(LocalTranslationAvailabilityStatus status)
{
    switch (status) {
    case LocalTranslationAvailabilityStatus::installed: return AppPalette::success();
    case LocalTranslationAvailabilityStatus::unsupported: return AppPalette::danger();
    case LocalTranslationAvailabilityStatus::checking:
    case LocalTranslationAvailabilityStatus::needsDownload: break;
    }
    return AppPalette::glow();
}

QColor assetStatusColor(SpeechModelAssetState state)
{
    switch (state) {
    case SpeechModelAssetState::installed: return AppPalette::success();
    case SpeechModelAssetState::unsupported: return AppPalette::danger();
    case SpeechModelAssetState::notRequired:
    case SpeechModelAssetState::installRequired:
    case SpeechModelAssetState::downloading: break;
    }
    return AppPalette::glow();
}

} // namespace

// Connected in the constructor, ahead of later listeners, so the rows are already renewed when a
// view hears the same signal. Until the first sheetChanged the model has not been filled.
PermissionSheetController::PermissionSheetController(QObject* parent)
    : QObject(parent)
{
    // The rows' model follows the sheet, row by row.
    connect(this, &PermissionSheetController::sheetChanged, this, [this] { m_permissionRows.set(permissionRows()); });
}

// Setting the same view model again does nothing. For another one the old connections are dropped
// first, so the former model can no longer refresh this sheet.
void PermissionSheetController::setViewModel(AppViewModel* viewModel)
{
    if (m_viewModel == viewModel)
        return;
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_viewModel = viewModel;
    if (m_viewModel) {
        // Everything the sheet shows follows one of these.
        for (auto signal : {&AppViewModel::permissionAuditChanged, &AppViewModel::permissionSheetContextChanged,
                            &AppViewModel::permissionStatusTextChanged, &AppViewModel::permissionRequestInFlightChanged,
                            &AppViewModel::requiresAppRestartForPermissionsChanged,
                            &AppViewModel::isInstallingSpeechAssetsChanged,
                            &AppViewModel::translationAvailabilityStatusChanged,
                            &AppViewModel::isPreparingTranslationAssetsChanged, &AppViewModel::errorTextChanged,
                            &AppViewModel::preferencesChanged, &AppViewModel::sessionPresentationChanged,
                            &AppViewModel::preparationChanged, &AppViewModel::languageSelectionChanged})
            m_connections.push_back(connect(m_viewModel, signal, this, &PermissionSheetController::sheetChanged));
        // Forgets the error hidden by the last refresh once the text differs. If A was hidden,
        // then B arrives and later A again, A is shown. This runs after the sheetChanged connected
        // above for the same signal, which does no harm because errorText() compares the two texts
        // itself.
        m_connections.push_back(connect(m_viewModel, &AppViewModel::errorTextChanged, this, [this] {
            if (m_viewModel && m_viewModel->errorText() != m_refreshedError)
                m_refreshedError.reset();
        }));
    }
    Q_EMIT sheetChanged();
}

const PermissionAudit& PermissionSheetController::audit() const
{
    return m_viewModel ? m_viewModel->permissionAudit() : PermissionAudit::empty();
}

bool PermissionSheetController::isPostLoginSetupFlow() const
{
    return m_viewModel && m_viewModel->permissionSheetContext() == PermissionSheetContext::postLogin;
}

// The setup after login covers the three kinds whatever the settings are. Otherwise the audit
// decides by the current audio source, so the rows can change with the preferences.
std::vector<PermissionKind> PermissionSheetController::requiredKinds() const
{
    if (isPostLoginSetupFlow() || !m_viewModel)
        return {PermissionKind::speechRecognition, PermissionKind::microphone, PermissionKind::screenCapture};
    return audit().requiredKinds(m_viewModel->currentAudioInputSource());
}

// After login the system permissions are enough. For a mode the view model decides.
bool PermissionSheetController::isReady() const
{
    if (!m_viewModel)
        return false;
    return isPostLoginSetupFlow() ? audit().hasAllSystemPermissions() : m_viewModel->canStartCurrentModeAssistance();
}

// Applies only while screen capture is still not granted: once it is, the hint goes even if the
// view model keeps its restart flag. It changes both footer buttons and the screen capture row.
bool PermissionSheetController::needsRestartHint() const
{
    if (!m_viewModel)
        return false;
    const bool concernsSystemAudio =
        isPostLoginSetupFlow() || m_viewModel->currentAudioInputSource() == AudioInputSource::systemAudio;
    return concernsSystemAudio && m_viewModel->requiresAppRestartForPermissions() && !audit().screenCaptureGranted;
}

// A running install keeps the row visible whatever the audit says. Otherwise it appears only if no
// local speech backend is available and the asset state matters.
bool PermissionSheetController::showsSpeechAssetRow() const
{
    if (!m_viewModel || isPostLoginSetupFlow())
        return false;
    return m_viewModel->isInstallingSpeechAssets()
        || (audit().localSpeechBackend == LocalSpeechBackend::unavailable
            && audit().speechAssetState != SpeechModelAssetState::notRequired);
}

// An installed language pack needs no row, except while a preparation is still running.
bool PermissionSheetController::showsTranslationRow() const
{
    if (!m_viewModel || isPostLoginSetupFlow())
        return false;
    return m_viewModel->translationAvailabilityStatus() != LocalTranslationAvailabilityStatus::installed
        || m_viewModel->isPreparingTranslationAssets();
}

// Stricter than showing the row: where the model is required but cannot be installed from here,
// the row has a status pill in place of the button.
bool PermissionSheetController::showsInstallAction() const
{
    return showsSpeechAssetRow() && audit().speechAssetState == SpeechModelAssetState::installRequired
        && audit().speechAssetInstallAvailable;
}

QString PermissionSheetController::title() const
{
    return isPostLoginSetupFlow() ? QStringLiteral("权限准备") : QStringLiteral("权限检查");
}

QString PermissionSheetController::subtitle() const
{
    return isPostLoginSetupFlow()
        ? QStringLiteral("登录成功后先把 Quillorbit 需要的系统权限准备好，后面使用时就不会再被临时打断。")
        : QStringLiteral("先把当前模式需要的权限、翻译语言包和语音识别能力准备好。");
}

QString PermissionSheetController::summaryTitle() const
{
    if (isPostLoginSetupFlow() || !m_viewModel)
        return QStringLiteral("系统权限");
    return displayName(m_viewModel->preferences().mode);
}

QString PermissionSheetController::summaryPillTitle() const
{
    if (!isPostLoginSetupFlow())
        return m_viewModel ? displayName(m_viewModel->currentAudioInputSource()) : QString();
    // One missing permission gives "2/3" and none gives the finished text. The max keeps the count
    // from going negative should the audit list more than three.
    const int total = 3;
    const int missing = int(audit().missingSystemPermissionKinds().size());
    if (missing == 0)
        return QStringLiteral("已完成");
    return QString::number(std::max(0, total - missing)) + QLatin1Char('/') + QString::number(total);
}

QColor PermissionSheetController::summaryPillColor() const
{
    if (!isPostLoginSetupFlow())
        return AppPalette::accent();
    return audit().hasAllSystemPermissions() ? AppPalette::success() : AppPalette::glow();
}

QString PermissionSheetController::engineText() const
{
    return displayName(audit().localSpeechBackend);
}

QString PermissionSheetController::statusText() const
{
    if (isPostLoginSetupFlow() || !m_viewModel)
        return audit().globalSummary();
    return m_viewModel->permissionStatusText();
}

// Empty for the error that was already there when the user pressed refresh, and for one that the
// status line shows word for word.
QString PermissionSheetController::errorText() const
{
    if (!m_viewModel || (m_refreshedError && m_viewModel->errorText() == m_refreshedError))
        return {};
    const QString error = m_viewModel->errorText().value_or(QString());
    return error == statusText() ? QString() : error;
}

// The restart hint comes before readiness, in the same order as in pressPrimary(); a different
// order here would label the button with an action it does not take.
QString PermissionSheetController::primaryFooterTitle() const
{
    if (needsRestartHint())
        return QStringLiteral("重新打开应用");
    if (isReady())
        return isPostLoginSetupFlow() ? QStringLiteral("进入主界面") : QStringLiteral("开始辅助");
    return isPostLoginSetupFlow() ? QStringLiteral("稍后处理") : QStringLiteral("知道了");
}

QString PermissionSheetController::secondaryFooterTitle() const
{
    return needsRestartHint() ? QStringLiteral("稍后") : QStringLiteral("刷新状态");
}

// Builds the row by rank: granted, then restart needed, then request running, then the action
// buttons. A granted permission therefore shows its pill even while a request for it is still
// marked as running.
PermissionSheetRow PermissionSheetController::permissionRow(PermissionKind kind) const
{
    QString detail = detailText(kind);
    if (kind == PermissionKind::speechRecognition) {
        detail = isPostLoginSetupFlow()
            ? QStringLiteral("用于本地语音识别，把听课、答辩、面试和追剧中的内容实时转成文字。")
            : QStringLiteral("用于本地") + (m_viewModel ? m_viewModel->currentSpeechLanguageDisplayName() : QString())
                + QStringLiteral("识别，把当前源语言的内容实时转成文字。");
    }
    PermissionSheetRow shown;
    if (audit().isGranted(kind))
        shown = row(displayName(kind), detail, Trailing::pill, QStringLiteral("已允许"), AppPalette::success());
    else if (kind == PermissionKind::screenCapture && needsRestartHint())
        shown = row(displayName(kind), detail, Trailing::pill, QStringLiteral("需重开"), AppPalette::glow());
    else if (m_viewModel && m_viewModel->permissionRequestInFlight() == kind)
        shown = row(displayName(kind), detail, Trailing::progress);
    else
        shown = row(displayName(kind), detail, Trailing::buttons);
    // Set last, because each row() result above carries the placeholder kind.
    shown.kind = kind;
    shown.name = rawValue(kind);
    return shown;
}

// Rows follow the order of requiredKinds() and are built anew on each call.
std::vector<PermissionSheetRow> PermissionSheetController::permissionRows() const
{
    std::vector<PermissionSheetRow> rows;
    for (PermissionKind kind : requiredKinds())
        rows.push_back(permissionRow(kind));
    return rows;
}

// The sentence and the right-hand part are chosen separately. A running preparation shows progress
// whatever the status is, a needed download shows its button, and the other states show a pill.
PermissionSheetRow PermissionSheetController::translationRow() const
{
    if (!m_viewModel)
        return {};
    const LocalTranslationAvailabilityStatus status = m_viewModel->translationAvailabilityStatus();
    const QString pair = m_viewModel->currentTranslationPairLabel();
    QString detail;
    if (!m_viewModel->hasValidCurrentTranslationPair()) {
        detail = QStringLiteral("源语言和目标语言不能相同，请重新选择。");
    } else {
        switch (status) {
        case LocalTranslationAvailabilityStatus::checking:
            detail = QStringLiteral("正在检查 ") + pair + QStringLiteral(" 的本地翻译状态。");
            break;
        case LocalTranslationAvailabilityStatus::installed:
            detail = pair + QStringLiteral(" 语言包已经就绪，可直接使用本地翻译。");
            break;
        case LocalTranslationAvailabilityStatus::needsDownload:
            detail = QStringLiteral("本地翻译需要先下载 ") + pair + QStringLiteral(" 的语言包")
                + packageNote(m_viewModel->currentTranslationPackages()) + QStringLiteral("。");
            break;
        case LocalTranslationAvailabilityStatus::unsupported:
            detail = QStringLiteral("当前系统没有提供 ") + pair + QStringLiteral(" 这个语言方向的本地翻译能力。");
            break;
        }
    }
    const QString title = QStringLiteral("翻译语言包");
    if (m_viewModel->isPreparingTranslationAssets())
        return row(title, detail, Trailing::progress);
    if (status == LocalTranslationAvailabilityStatus::needsDownload)
        return row(title, detail, Trailing::download);
    return row(title, detail, Trailing::pill, displayName(status), translationStatusColor(status));
}

// The package name goes into the sentence for a required or running install, which tells the user
// what to install by hand where no button is offered. An empty name adds no brackets.
PermissionSheetRow PermissionSheetController::speechAssetRow() const
{
    if (!m_viewModel)
        return {};
    const SpeechModelAssetState state = audit().speechAssetState;
    const QString language = m_viewModel->currentSpeechLanguageDisplayName();
    const QString package = packageNote(audit().speechModelPackage.isEmpty() ? QStringList()
                                                                             : QStringList{audit().speechModelPackage});
    QString detail;
    switch (state) {
    case SpeechModelAssetState::notRequired:
        detail = QStringLiteral("当前不需要额外语音识别资产。");
        break;
    case SpeechModelAssetState::installed:
        detail = language + QStringLiteral("语音识别资产已经在本机就绪，可直接使用 ")
            + displayName(LocalSpeechBackend::speechAnalyzer) + QStringLiteral("。");
        break;
    case SpeechModelAssetState::installRequired:
        detail = QStringLiteral("开始本地") + language + QStringLiteral("识别前，需要先把对应语音识别资产下载到本机")
            + package + QStringLiteral("。");
        break;
    case SpeechModelAssetState::downloading:
        detail = language + QStringLiteral("语音识别资产正在准备中") + package + QStringLiteral("，完成后再刷新状态。");
        break;
    case SpeechModelAssetState::unsupported:
        detail = QStringLiteral("当前系统没有提供可用的") + language
            + QStringLiteral("语音识别资产，暂时无法走这条本地识别链路。");
        break;
    }
    const QString title = QStringLiteral("语音识别资产");
    // Progress outranks the install button, so a running install is not offered a second time.
    if (m_viewModel->isInstallingSpeechAssets())
        return row(title, detail, Trailing::progress);
    if (showsInstallAction())
        return row(title, detail, Trailing::install);
    return row(title, detail, Trailing::pill, displayName(state), assetStatusColor(state));
}

void PermissionSheetController::close()
{
    if (m_viewModel)
        m_viewModel->dismissPermissionSheet();
}

// Forwards the request only. Its progress and result return through the view model's signals,
// which redraw the rows.
void PermissionSheetController::requestPermission(PermissionKind kind)
{
    if (m_viewModel)
        m_viewModel->requestPermission(kind);
}

void PermissionSheetController::openSettings(PermissionKind kind)
{
    if (m_viewModel)
        m_viewModel->openSystemSettings(kind);
}

void PermissionSheetController::installSpeechAssets()
{
    if (m_viewModel)
        m_viewModel->installSpeechAssets();
}

void PermissionSheetController::prepareTranslationAssets()
{
    if (m_viewModel)
        m_viewModel->prepareTranslationAssets();
}

// Acts as "later" under the restart hint and closes the sheet; otherwise it refreshes the
// permission state.
void PermissionSheetController::pressSecondary()
{
    if (!m_viewModel)
        return;
    if (needsRestartHint()) {
        m_viewModel->dismissPermissionSheet();
        return;
    }
    // Remembered before the refresh, which may change the error: the old text is hidden, while a
    // different one shows. Without an error nothing is remembered or hidden.
    m_refreshedError = m_viewModel->errorText();
    m_viewModel->refreshPermissions();
    // Needed because m_refreshedError belongs to this sheet, so no view model signal announces its
    // change.
    Q_EMIT sheetChanged();
}

// Restarts the application under the restart hint. Otherwise it closes the sheet, and starts the
// session only if the current mode is ready; after login, or while something is missing, closing
// is all it does.
void PermissionSheetController::pressPrimary()
{
    if (!m_viewModel)
        return;
    if (needsRestartHint()) {
        m_viewModel->relaunchApplication();
        return;
    }
    // Decided on the sheet as shown, before closing it changes the context.
    const bool starts = isReady() && !isPostLoginSetupFlow();
    m_viewModel->dismissPermissionSheet();
    if (starts)
        m_viewModel->startSession();
}
