#pragma once

// The observable properties of AppViewModel, in declaration order: one row per
// property, read by AppViewModel.h to generate the getter, setter, in-place updater,
// NOTIFY signal and storage of each (its Q_PROPERTY list, for views, is hand-written).
//
// Columns: type, name, capitalised name, initial value (stored silently at
// construction). P rows only store and notify; O rows also run the view
// model's observer `<name>DidChange(previous)` after every assignment. L rows
// start as the language catalog's list named in the last column, listed when
// first read: listing orders by name, which loads ICU's collation, and a
// screen without a language list never needs it.
#define QUILLORBIT_APP_VIEW_MODEL_PROPERTIES(P, O, L)                                                              \
    /* Preferences, session flags, conversation and account */                                                 \
    O(AppPreferences, preferences, Preferences, AppPreferences{})                                               \
    P(QString, password, Password, QString())                                                                   \
    L(std::vector<SupportedTranslationLanguage>, supportedSourceLanguages, SupportedSourceLanguages,            \
      &LanguageCatalog::sourceLanguages)                                                                        \
    L(std::vector<SupportedTranslationLanguage>, supportedTargetLanguages, SupportedTargetLanguages,            \
      &LanguageCatalog::targetLanguages)                                                                        \
    P(bool, isSignedIn, IsSignedIn, false)                                                                      \
    P(bool, isSessionRunning, IsSessionRunning, false)                                                          \
    P(bool, isSessionPaused, IsSessionPaused, false)                                                            \
    O(bool, isOverlayPinned, IsOverlayPinned, true)                                                             \
    P(std::vector<ConversationTurn>, history, History, {})                                                      \
    P(std::optional<ConversationTurn>, currentConversationTurn, CurrentConversationTurn, std::nullopt)           \
    P(std::vector<RecentHistorySession>, recentHistorySessions, RecentHistorySessions, {})                      \
    P(bool, showsHistorySaveConfirmation, ShowsHistorySaveConfirmation, false)                                  \
    P(QString, transcript, Transcript, QStringLiteral("等待内容开始"))                                          \
    P(QString, translation, Translation, QStringLiteral("翻译理解会出现在这里"))                                \
    P(QString, shortAnswer, ShortAnswer, QString())                                                             \
    P(QString, answerTranslation, AnswerTranslation, QString())                                                 \
    P(QString, formalAnswer, FormalAnswer, QString())                                                           \
    P(QString, chineseHint, ChineseHint, QString())                                                             \
    P(std::optional<LectureSummaryResult>, lectureSummaryResult, LectureSummaryResult, std::nullopt)            \
    P(QString, lectureSummaryStatusText, LectureSummaryStatusText, initialLectureSummaryStatusText())           \
    P(bool, isLectureSummaryGenerating, IsLectureSummaryGenerating, false)                                      \
    P(QString, authStatusText, AuthStatusText, QStringLiteral("请先登录"))                                      \
    P(bool, isAuthLoading, IsAuthLoading, false)                                                                \
    P(bool, isAutoRestoringSession, IsAutoRestoringSession, false)                                              \
    P(BackendConnectionState, backendConnectionState, BackendConnectionState, BackendConnectionState::idle)     \
    P(std::optional<QDateTime>, backendConnectionCheckedAt, BackendConnectionCheckedAt, std::nullopt)           \
    P(RemoteAuthPolicy, loginTurnstilePolicy, LoginTurnstilePolicy, RemoteAuthPolicy::defaultValue())            \
    P(LoginTurnstileClientState, loginTurnstileClientState, LoginTurnstileClientState, {})                      \
    /* Status, permissions, translation availability, alerts and live pipeline */                               \
    P(QString, runtimeStatusText, RuntimeStatusText, QStringLiteral("准备就绪"))                                \
    P(QString, localASRStatusText, LocalASRStatusText, QStringLiteral("本地识别未启动"))                        \
    P(QString, permissionStatusText, PermissionStatusText, QStringLiteral("尚未检查权限"))                      \
    P(PermissionAudit, permissionAudit, PermissionAudit, PermissionAudit::empty())                              \
    P(bool, showsPermissionSheet, ShowsPermissionSheet, false)                                                  \
    P(PermissionSheetContext, permissionSheetContext, PermissionSheetContext, PermissionSheetContext::currentMode) \
    P(std::optional<PermissionKind>, permissionRequestInFlight, PermissionRequestInFlight, std::nullopt)        \
    P(bool, requiresAppRestartForPermissions, RequiresAppRestartForPermissions, false)                          \
    P(bool, isInstallingSpeechAssets, IsInstallingSpeechAssets, false)                                          \
    P(LocalTranslationAvailabilityStatus, translationAvailabilityStatus, TranslationAvailabilityStatus,         \
      LocalTranslationAvailabilityStatus::checking)                                                             \
    P(bool, isPreparingTranslationAssets, IsPreparingTranslationAssets, false)                                  \
    P(std::optional<QUuid>, translationPreparationToken, TranslationPreparationToken, std::nullopt)             \
    P(QString, translationEngineText, TranslationEngineText, QStringLiteral("本地翻译优先"))                    \
    P(QString, latencyText, LatencyText, QStringLiteral("-"))                                                   \
    P(std::optional<QString>, errorText, ErrorText, std::nullopt)                                               \
    P(std::optional<AuthAlertContext>, authAlert, AuthAlert, std::nullopt)                                      \
    P(std::optional<AppUpdatePromptContext>, optionalUpdatePrompt, OptionalUpdatePrompt, std::nullopt)          \
    P(std::optional<QString>, overlayAlertMessage, OverlayAlertMessage, std::nullopt)                           \
    P(std::optional<AppUpdatePromptContext>, requiredUpdatePrompt, RequiredUpdatePrompt, std::nullopt)          \
    P(std::optional<QDateTime>, sessionStartedAt, SessionStartedAt, std::nullopt)                              \
    P(std::optional<LocalTranslationRequest>, pendingLocalTranslationRequest, PendingLocalTranslationRequest,   \
      std::nullopt)                                                                                             \
    P(std::optional<LocalTranslationRequest>, pendingAnswerTranslationRequest, PendingAnswerTranslationRequest, \
      std::nullopt)                                                                                             \
    P(QString, stableTranscriptText, StableTranscriptText, QString())                                           \
    P(QString, volatileTranscriptText, VolatileTranscriptText, QString())                                       \
    P(QString, answerStatusText, AnswerStatusText, QStringLiteral("等待问题成型"))                              \
    P(QString, answerSourceQuestionText, AnswerSourceQuestionText, QString())                                   \
    P(bool, isAnswerStreaming, IsAnswerStreaming, false)                                                        \
    /* The failure of the last answer, shown with it until the next starts */                                  \
    P(std::optional<QString>, answerFailureText, AnswerFailureText, std::nullopt)                               \
    /* Preparation, mode runtime and drama detection */                                                         \
    P(std::vector<PreparedSession>, preparedSessions, PreparedSessions, {})                                     \
    P(std::vector<UploadedDocument>, preUploadedDocuments, PreUploadedDocuments, {})                            \
    O(QString, preProjectDescription, PreProjectDescription, QString())                                         \
    P(PreparationStageState, prePreparationState, PrePreparationState, PreparationStageState::idle)             \
    P(QString, prePreparationStatusText, PrePreparationStatusText, QStringLiteral("还未初始化"))                \
    P(bool, isPreMaterialProcessing, IsPreMaterialProcessing, false)                                            \
    P(std::optional<QString>, preMaterialProcessingStatusText, PreMaterialProcessingStatusText, std::nullopt)   \
    P(std::optional<QString>, preMaterialImportFailureText, PreMaterialImportFailureText, std::nullopt)         \
    P(std::vector<UploadedDocument>, interviewResumeDocuments, InterviewResumeDocuments, {})                    \
    P(std::vector<UploadedDocument>, interviewMotivationLetterDocuments, InterviewMotivationLetterDocuments, {}) \
    P(PreparationStageState, interviewPreparationState, InterviewPreparationState, PreparationStageState::idle) \
    P(QString, interviewPreparationStatusText, InterviewPreparationStatusText, QStringLiteral("还未初始化"))    \
    P(bool, isInterviewMaterialProcessing, IsInterviewMaterialProcessing, false)                                \
    P(std::optional<QString>, interviewMaterialProcessingStatusText, InterviewMaterialProcessingStatusText,     \
      std::nullopt)                                                                                             \
    P(std::optional<QString>, interviewMaterialImportFailureText, InterviewMaterialImportFailureText,           \
      std::nullopt)                                                                                             \
    P(SessionRuntimeState, preRuntimeState, PreRuntimeState, SessionRuntimeState::idle)                         \
    P(SessionRuntimeState, interviewRuntimeState, InterviewRuntimeState, SessionRuntimeState::idle)             \
    P(SessionRuntimeState, lectureRuntimeState, LectureRuntimeState, SessionRuntimeState::idle)                 \
    P(SessionRuntimeState, dramaRuntimeState, DramaRuntimeState, SessionRuntimeState::idle)                     \
    O(std::optional<SupportedTranslationLanguage>, dramaAutoDetectedSourceLanguage,                             \
      DramaAutoDetectedSourceLanguage, std::nullopt)                                                            \
    P(QString, dramaAutoDetectionStatusText, DramaAutoDetectionStatusText, QStringLiteral("启动后自动识别"))    \
    P(bool, hasSessionEnteredActivePhase, HasSessionEnteredActivePhase, false)
