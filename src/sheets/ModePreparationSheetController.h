#pragma once

#include "models/AppMode.h"
#include "models/LegalDocuments.h"
#include "models/PreparedSession.h"
#include "sheets/PreparationSheetController.h"

#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The upload sheet of the defence and interview modes: its own state for one
// presentation (the last refusal, the two dialogs, the accepted upload
// notice, whether this sheet handed the materials over) and its flows. The
// view makes one per presentation. What follows a dismissal (the session
// start) is queued on the view model, so it runs after the sheet is gone.
class ModePreparationSheetController : public PreparationSheetController {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool showsMissingPreFilesPrompt READ showsMissingPreFilesPrompt NOTIFY sheetChanged)
    // The upload notice, asked before a file dialog opens.
    Q_PROPERTY(bool showsUploadPrompt READ showsUploadPrompt NOTIFY sheetChanged)
    Q_PROPERTY(bool hasAcknowledgedUploadNotice READ hasAcknowledgedUploadNotice NOTIFY sheetChanged)
    Q_PROPERTY(bool shouldAutoStartAfterPreparation READ shouldAutoStartAfterPreparation NOTIFY sheetChanged)

    // What the sections show, renewed with the view model.
    Q_PROPERTY(Stages::PreparationStageState currentState READ currentState NOTIFY sheetChanged)
    // The line under the sections, shown while showsInlineMessage.
    Q_PROPERTY(bool showsInlineMessage READ showsInlineMessage NOTIFY sheetChanged)
    Q_PROPERTY(QString currentInlineMessage READ currentInlineMessageText NOTIFY sheetChanged)
    Q_PROPERTY(QString title READ title NOTIFY sheetChanged)
    Q_PROPERTY(QList<UploadedDocument> documents READ documentsForQml NOTIFY sheetChanged)
    Q_PROPERTY(QList<UploadedDocument> resumeDocuments READ resumeDocumentsForQml NOTIFY sheetChanged)
    Q_PROPERTY(QList<UploadedDocument> motivationLetterDocuments READ motivationLetterDocumentsForQml NOTIFY sheetChanged)
    Q_PROPERTY(QString documentCounterText READ documentCounterText NOTIFY sheetChanged)
    // Why the mode's last upload took no file, shown beside the files.
    Q_PROPERTY(bool showsImportFailure READ showsImportFailure NOTIFY sheetChanged)
    Q_PROPERTY(QString importFailureText READ importFailureTextForQml NOTIFY sheetChanged)
    Q_PROPERTY(bool showsActivity READ showsActivity NOTIFY sheetChanged)
    Q_PROPERTY(QString activityStatusText READ activityStatusText NOTIFY sheetChanged)
    Q_PROPERTY(QString submitTitle READ submitTitle NOTIFY sheetChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY sheetChanged)
    // The notice dialog of the waiting upload (empty without one).
    Q_PROPERTY(QString uploadPromptTitle READ uploadPromptTitle NOTIFY sheetChanged)
    Q_PROPERTY(QString uploadPromptContinueTitle READ uploadPromptContinueTitle NOTIFY sheetChanged)
    Q_PROPERTY(QString uploadNotice READ uploadNotice CONSTANT)

public:
    static constexpr int maximumPreDocuments = 10;

    explicit ModePreparationSheetController(QObject* parent = nullptr);
    ~ModePreparationSheetController() override;

    const std::optional<QString>& inlineMessage() const { return m_inlineMessage; }
    bool showsMissingPreFilesPrompt() const { return m_showsMissingPreFilesPrompt; }
    std::optional<UploadLegalPromptKind> pendingUploadPrompt() const { return m_pendingUploadPrompt; }
    bool hasAcknowledgedUploadNotice() const { return m_hasAcknowledgedUploadNotice; }
    bool shouldAutoStartAfterPreparation() const { return m_shouldAutoStartAfterPreparation; }

    PreparationStageState currentState() const;
    std::optional<QString> currentInlineMessage() const;
    QString title() const;
    std::vector<UploadedDocument> documents() const;
    QString documentCounterText() const;
    std::optional<QString> importFailureText() const;
    bool showsActivity() const;
    QString activityStatusText() const;
    QString submitTitle() const;
    bool canSubmit() const;
    QString uploadPromptTitle() const;
    QString uploadPromptContinueTitle() const;
    QString uploadNotice() const { return LegalDocumentCatalog::uploadPrivacyNotice(); }

    // The header's close button, the footer's "取消", Escape and the window
    // manager's close: a running preparation of the mode is cancelled.
    Q_INVOKABLE void closeSheet();
    Q_INVOKABLE void handleSubmit();
    // The missing-files dialog: "继续" and "返回上传文件".
    Q_INVOKABLE void continuePrePreparationWithoutFiles();
    Q_INVOKABLE void returnToFileUpload();
    // Upload buttons: the notice first, once per presentation.
    Q_INVOKABLE void beginUploadFlow(Legal::UploadLegalPromptKind kind);
    // The notice dialog's continue and "取消".
    Q_INVOKABLE void confirmUploadPrompt();
    Q_INVOKABLE void cancelUploadPrompt();
    // A row's trash button, by the document's id.
    Q_INVOKABLE void removeDocument(const QString& id);

private:
    void attach() override;
    void performUpload(UploadLegalPromptKind kind);
    void writePreferencesMode(AppMode mode);
    void startPreparation();
    void handleStateMaybeChanged();
    void reactToState();
    void changed() { Q_EMIT sheetChanged(); }

    bool showsUploadPrompt() const { return m_pendingUploadPrompt.has_value(); }
    bool showsInlineMessage() const { return currentInlineMessage().has_value(); }
    bool showsImportFailure() const { return importFailureText().has_value(); }
    QString importFailureTextForQml() const { return importFailureText().value_or(QString()); }
    QString currentInlineMessageText() const { return currentInlineMessage().value_or(QString()); }
    QList<UploadedDocument> documentsForQml() const;
    QList<UploadedDocument> resumeDocumentsForQml() const;
    QList<UploadedDocument> motivationLetterDocumentsForQml() const;

    std::optional<QString> m_inlineMessage;
    bool m_showsMissingPreFilesPrompt = false;
    std::optional<UploadLegalPromptKind> m_pendingUploadPrompt;
    bool m_hasAcknowledgedUploadNotice = false;
    bool m_shouldAutoStartAfterPreparation = false;
    // The state last seen, so the reaction runs on changes only.
    PreparationStageState m_observedState = PreparationStageState::idle;
    QList<QMetaObject::Connection> m_connections;
};
