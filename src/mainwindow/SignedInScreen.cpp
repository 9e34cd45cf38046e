// The signed-in screen's read-outs of SetupWindowController: the mode cards'
// words, the hint, the error line and the start row's buttons.
#include "mainwindow/SetupWindowController.h"

#include "models/AnswerOptions.h"
#include "models/PermissionAudit.h"

namespace {

QString preparationWord(PreparationStageState state)
{
    switch (state) {
    case PreparationStageState::idle: return QStringLiteral("待初始化");
    case PreparationStageState::reusable: return QStringLiteral("可复用");
    case PreparationStageState::preparing: return QStringLiteral("初始化中");
    case PreparationStageState::ready: return QStringLiteral("已就绪");
    case PreparationStageState::failed: return QStringLiteral("需重试");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new state lacks its word.
    return {};
}

} // namespace

bool SetupWindowController::currentModeRequiresPreparation() const
{
    // The view model must be set before this or the other read-outs here are called; they use it
    // directly.
    return requiresPreparation(m_viewModel->preferences().mode);
}

std::vector<ModeCardItem> SetupWindowController::modeCards() const
{
    // The order of this table is the order of the cards. A mode without an entry gets no card.
    static const std::pair<AppMode, const char16_t*> subtitles[] = {
        {AppMode::pre, u"线上答辩，默认系统内录"},
        {AppMode::interview, u"线上面试，默认系统内录"},
        {AppMode::lecture, u"线下听课，默认麦克风收音"},
        {AppMode::drama, u"线上追剧，默认系统内录"},
    };
    std::vector<ModeCardItem> cards;
    for (const auto& [mode, subtitle] : subtitles) {
        const PreparationStageState state = m_viewModel->preparationState(mode);
        // A mode that needs no preparation gets an empty word, though its state is still passed
        // along.
        cards.push_back({mode, rawValue(mode), displayName(mode), QString::fromUtf16(subtitle),
                         requiresPreparation(mode) ? preparationWord(state) : QString(), state});
    }
    return cards;
}

QString SetupWindowController::modePreparationHint() const
{
    const AppMode mode = m_viewModel->preferences().mode;
    if (!requiresPreparation(mode))
        return {};
    // Every prepared mode other than pre gets the interview wording, which speaks of a résumé.
    // Another mode that requires preparation would need its own texts here.
    const bool pre = mode == AppMode::pre;
    switch (m_viewModel->currentPreparationState()) {
    case PreparationStageState::idle:
        // Idle covers two situations: materials already chosen, where only configuring and
        // submitting remain, and nothing chosen yet.
        if (m_viewModel->hasSelectedPreparationMaterials(mode))
            return pre ? QStringLiteral("资料已选择，继续配置后即可提交初始化。")
                       : QStringLiteral("简历必传，动机信可选；继续配置后即可提交初始化。");
        return pre ? QStringLiteral("先开始配置，再上传项目材料并初始化。")
                   : QStringLiteral("先开始配置，上传简历；如有动机信也可以一并补充。");
    case PreparationStageState::reusable:
        return QStringLiteral("检测到上次初始化资料。点击查看并确认后可选择复用或重新上传。");
    case PreparationStageState::preparing:
        return pre ? QStringLiteral("正在准备答辩上下文，请稍候。") : QStringLiteral("正在准备面试上下文，请稍候。");
    case PreparationStageState::ready:
        return pre ? QStringLiteral("当前答辩资料已确认，可直接开始辅助。")
                   : QStringLiteral("当前面试资料已确认，可直接开始辅助。");
    case PreparationStageState::failed:
        return pre ? QStringLiteral("上次初始化失败，请检查资料或模型配置后重试。")
                   : QStringLiteral("上次初始化失败，请检查简历或模型配置后重试。");
    }
    return {};
}

// Hidden while the permission sheet shows: it tells the story then. A
// missing permission hides nothing, or a failure of another action (a save,
// an upload) would never be told. An empty text still makes a line.
std::optional<QString> SetupWindowController::signedInError() const
{
    const AppViewModel& model = *m_viewModel;
    if (model.showsPermissionSheet())
        return std::nullopt;
    return model.errorText();
}

bool SetupWindowController::showsModifyMaterialsButton() const
{
    // The button needs both: a mode that uses materials, and materials that are ready. Otherwise
    // there is nothing to modify.
    return currentModeRequiresPreparation() && m_viewModel->isCurrentModePreparationReady();
}

bool SetupWindowController::startButtonDisabled() const
{
    // A mode without preparation is never blocked here. For the others idle, reusable and failed
    // keep the button enabled, unless materials are being processed, since the hints for those
    // states ask the user to go on from there.
    return currentModeRequiresPreparation() &&
           (m_viewModel->currentPreparationState() == PreparationStageState::preparing ||
            m_viewModel->isCurrentModeMaterialProcessing());
}

