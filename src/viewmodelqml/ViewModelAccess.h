#pragma once

#include "models/LegalDocuments.h"
#include "viewmodel/AppViewModel.h"

#include <QtQml/qqml.h>

#include <functional>

// The view model's QML registrations, the module Quillorbit.ViewModel that
// every view module imports. It knows nothing of the application above it:
// the application says where its one view model comes from.
namespace ViewModelAccess {
// Called on the first read of the singleton; none clears it.
void provide(std::function<AppViewModel*()> provider);
AppViewModel* provided();
} // namespace ViewModelAccess

// The one AppViewModel as the QML singleton `AppViewModel`: owned by the
// application (never by the engine), built on the first read.
struct AppViewModelForeign {
    Q_GADGET
    QML_FOREIGN(AppViewModel)
    QML_NAMED_ELEMENT(AppViewModel)
    QML_SINGLETON

public:
    static AppViewModel* create(QQmlEngine*, QJSEngine*);
};

// The enumerations the views name, each namespace under its own name:
// `Modes.AppMode.lecture`, `Stages.PreparationStageState.ready`.
namespace ModesForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Modes)
QML_NAMED_ELEMENT(Modes)
} // namespace ModesForeign
namespace AnswersForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Answers)
QML_NAMED_ELEMENT(Answers)
} // namespace AnswersForeign
namespace StagesForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Stages)
QML_NAMED_ELEMENT(Stages)
} // namespace StagesForeign
namespace OverlayStylesForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(OverlayStyles)
QML_NAMED_ELEMENT(OverlayStyles)
} // namespace OverlayStylesForeign
namespace LegalForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Legal)
QML_NAMED_ELEMENT(Legal)
} // namespace LegalForeign
namespace LecturesForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Lectures)
QML_NAMED_ELEMENT(Lectures)
} // namespace LecturesForeign
namespace PermissionsForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Permissions)
QML_NAMED_ELEMENT(Permissions)
} // namespace PermissionsForeign

// The records the views read through the view model's properties, as QML
// value types; a view declares a property of a language
// (`required property supportedTranslationLanguage language`). Each has a
// default constructor, as QML builds one before it assigns it. An optional
// record is read beside its flag (`showsAuthAlert` with `authAlert`), and is
// its default while absent.
struct SupportedTranslationLanguageForeign {
    Q_GADGET
    QML_FOREIGN(SupportedTranslationLanguage)
    QML_VALUE_TYPE(supportedTranslationLanguage)
};
struct AuthAlertContextForeign {
    Q_GADGET
    QML_FOREIGN(AuthAlertContext)
    QML_ANONYMOUS
};
struct AppUpdatePromptContextForeign {
    Q_GADGET
    QML_FOREIGN(AppUpdatePromptContext)
    QML_ANONYMOUS
};
struct AppPreferencesForeign {
    Q_GADGET
    QML_FOREIGN(AppPreferences)
    QML_ANONYMOUS
};
struct RemoteAuthPolicyForeign {
    Q_GADGET
    QML_FOREIGN(RemoteAuthPolicy)
    QML_ANONYMOUS
};
struct LoginTurnstileClientStateForeign {
    Q_GADGET
    QML_FOREIGN(LoginTurnstileClientState)
    QML_ANONYMOUS
};
struct TranslationPairForeign {
    Q_GADGET
    QML_FOREIGN(TranslationPair)
    QML_ANONYMOUS
};
struct OverlayColorValueForeign {
    Q_GADGET
    QML_FOREIGN(OverlayColorValue)
    QML_ANONYMOUS
};
struct LectureSummaryResultForeign {
    Q_GADGET
    QML_FOREIGN(LectureSummaryResult)
    QML_VALUE_TYPE(lectureSummaryResult)
};
struct LectureTodoItemForeign {
    Q_GADGET
    QML_FOREIGN(LectureTodoItem)
    QML_VALUE_TYPE(lectureTodoItem)
};
struct PermissionAuditForeign {
    Q_GADGET
    QML_FOREIGN(PermissionAudit)
    QML_ANONYMOUS
};
struct PreparedSessionForeign {
    Q_GADGET
    QML_FOREIGN(PreparedSession)
    QML_ANONYMOUS
};
struct PreparedSourceFileMetadataForeign {
    Q_GADGET
    QML_FOREIGN(PreparedSourceFileMetadata)
    QML_ANONYMOUS
};
struct UploadedDocumentForeign {
    Q_GADGET
    QML_FOREIGN(UploadedDocument)
    QML_ANONYMOUS
};
struct RecentHistorySessionForeign {
    Q_GADGET
    QML_FOREIGN(RecentHistorySession)
    QML_ANONYMOUS
};
struct ConversationTurnForeign {
    Q_GADGET
    QML_FOREIGN(ConversationTurn)
    QML_ANONYMOUS
};
struct VerificationChallengeForeign {
    Q_GADGET
    QML_FOREIGN(VerificationChallenge)
    QML_ANONYMOUS
};
struct TeacherPanelItemForeign {
    Q_GADGET
    QML_FOREIGN(TeacherPanelItem)
    QML_ANONYMOUS
};
struct AnswerPanelItemForeign {
    Q_GADGET
    QML_FOREIGN(AnswerPanelItem)
    QML_ANONYMOUS
};
