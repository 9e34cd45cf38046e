#include "Gallery.h"

#include "mainwindow/SetupWindowController.h"
#include "viewmodel/AppViewModel.h"

namespace {

// The main window signed in, in `mode`, with access granted.
std::function<void(GalleryTest&)> signedIn(AppMode mode, std::function<void(AppViewModel&)> more = {})
{
    return [mode, more](GalleryTest& t) {
        AppViewModel& model = t.application().viewModel();
        model.selectMode(mode);
        model.setIsSignedIn(true);
        model.setPermissionAudit(grantedAudit());
        if (more)
            more(model);
    };
}

} // namespace

// One line per picture. A view adds its screen as screens/<screen>.qml (an
// Item or a Window with a `galleryState` property) and one entry per state.
const std::vector<GalleryShot>& galleryShots()
{
    static const std::vector<GalleryShot> shots{
        {QStringLiteral("design-controls"), QStringLiteral("rest")},
        {QStringLiteral("design-controls"), QStringLiteral("button-pressed"),
         {}, [](GalleryTest& t) { t.press(QStringLiteral("primaryFill")); }},
        {QStringLiteral("design-controls"), QStringLiteral("session-button-pressed"),
         {}, [](GalleryTest& t) {
             t.press(QStringLiteral("sessionPrimary"));
             EXPECT_TRUE(t.waitFor([&] { return t.item(QStringLiteral("sessionPrimary"))->scale() < 0.981; }));
         }},
        {QStringLiteral("design-symbols"), QStringLiteral("all")},
        {QStringLiteral("design-dropdowns"), QStringLiteral("language-list-open"),
         {}, [](GalleryTest& t) { t.openPopover(QStringLiteral("sourceChip"), QStringLiteral("sourcePopover")); }},
        {QStringLiteral("design-dropdowns"), QStringLiteral("audio-list-open"),
         {}, [](GalleryTest& t) { t.openPopover(QStringLiteral("audioChip"), QStringLiteral("audioPopover")); }},
        {QStringLiteral("design-dialogs"), QStringLiteral("dimming-layer")},
        {QStringLiteral("design-dialogs"), QStringLiteral("sheet"),
         {}, [](GalleryTest& t) { t.openWindow(QStringLiteral("sheet")); }},
        {QStringLiteral("design-dialogs"), QStringLiteral("alert"),
         {}, [](GalleryTest& t) { t.openWindow(QStringLiteral("alert")); }},
        {QStringLiteral("main-window"), QStringLiteral("signed-in-pre-ready"),
         signedIn(AppMode::pre, [](AppViewModel& m) {
             m.setPrePreparationState(PreparationStageState::ready);
             m.setInterviewPreparationState(PreparationStageState::reusable);
         })},
        {QStringLiteral("main-window"), QStringLiteral("signed-in-interview-idle"),
         signedIn(AppMode::interview, [](AppViewModel& m) { m.setPrePreparationState(PreparationStageState::failed); })},
        {QStringLiteral("main-window"), QStringLiteral("signed-in-interview-preparing"),
         signedIn(AppMode::interview, [](AppViewModel& m) {
             m.setInterviewPreparationState(PreparationStageState::preparing);
             m.setErrorText(QStringLiteral("示例错误：资料仍在处理"));
         })},
        {QStringLiteral("main-window"), QStringLiteral("signed-in-lecture"), signedIn(AppMode::lecture)},
        {QStringLiteral("main-window"), QStringLiteral("signed-in-drama"), signedIn(AppMode::drama)},
        {QStringLiteral("main-window"), QStringLiteral("source-dropdown-open"), signedIn(AppMode::lecture),
         [](GalleryTest& t) { t.openPopover(QStringLiteral("sourceLanguageButton"), QStringLiteral("sourceLanguagePopover")); }},
        {QStringLiteral("main-window"), QStringLiteral("target-dropdown-open"), signedIn(AppMode::lecture),
         [](GalleryTest& t) { t.openPopover(QStringLiteral("targetLanguageButton"), QStringLiteral("targetLanguagePopover")); }},
        {QStringLiteral("main-window"), QStringLiteral("drama-source-dropdown-open"), signedIn(AppMode::drama),
         [](GalleryTest& t) { t.openPopover(QStringLiteral("sourceLanguageButton"), QStringLiteral("sourceLanguagePopover")); }},
        {QStringLiteral("main-window"), QStringLiteral("authentication-alert"),
         signedIn(AppMode::lecture, [](AppViewModel& m) {
             m.setAuthAlert(AuthAlertContext(QStringLiteral("无法连接服务端"), QStringLiteral("请检查网络后重试。"), true));
             m.setOptionalUpdatePrompt(AppUpdatePromptContext(AppUpdatePromptContext::Mode::optional, 2, QStringLiteral("1.1.0"),
                                                              std::nullopt, QStringLiteral("发现新版本"),
                                                              QStringLiteral("新版本已发布。")));
         }),
         [](GalleryTest& t) { EXPECT_TRUE(t.waitFor([&] { return t.childWindow(QStringLiteral("authAlert"))->isExposed(); })); }},
        {QStringLiteral("main-window"), QStringLiteral("update-alert"),
         signedIn(AppMode::lecture, [](AppViewModel& m) {
             m.setOptionalUpdatePrompt(AppUpdatePromptContext(AppUpdatePromptContext::Mode::optional, 2, QStringLiteral("1.1.0"),
                                                              std::nullopt, QStringLiteral("发现新版本"),
                                                              QStringLiteral("新版本已发布。")));
         }),
         [](GalleryTest& t) {
             EXPECT_TRUE(t.waitFor([&] { return t.childWindow(QStringLiteral("optionalUpdateAlert"))->isExposed(); }));
         }},
        // Signed out, a legal document enlarges the window to 560 × 560.
        {QStringLiteral("main-window"), QStringLiteral("legal-document"),
         [](GalleryTest& t) { t.application().setupWindow()->setPresentedLegalDocument(LegalDocumentKind::terms); }},
    };
    return shots;
}
