#pragma once

#include "models/AppMode.h"
#include "models/PreparedSession.h"
#include "sheets/PreparationSheetController.h"

#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// One stored file as the sheet lists it: its name, "<n> chars" and its
// extension in capitals.
struct PreparedFileRow {
    Q_GADGET
    QML_VALUE_TYPE(preparedFileRow)
    QML_UNCREATABLE("built by the controller")
    Q_PROPERTY(QString fileName MEMBER fileName CONSTANT)
    Q_PROPERTY(QString characterCountText MEMBER characterCountText CONSTANT)
    Q_PROPERTY(QString extensionText MEMBER extensionText CONSTANT)

public:
    QString fileName;
    QString characterCountText;
    QString extensionText;

    friend bool operator==(const PreparedFileRow&, const PreparedFileRow&) = default;
};

// The sheet that offers the materials prepared last time: what it shows of
// the mode's current prepared session, read anew whenever the view model's
// preparation changes, and its two actions that lead on.
class ReusablePreparationSheetController : public PreparationSheetController {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString title READ title NOTIFY sheetChanged)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY sheetChanged)
    Q_PROPERTY(QString providerText READ providerText NOTIFY sheetChanged)
    Q_PROPERTY(QString modelText READ modelText NOTIFY sheetChanged)
    Q_PROPERTY(QString createdAtText READ createdAtText NOTIFY sheetChanged)
    // One row per stored file, in stored order.
    Q_PROPERTY(QList<PreparedFileRow> fileRows READ fileRows NOTIFY sheetChanged)
    // Shown instead of the rows when no file was recorded; empty otherwise.
    Q_PROPERTY(QString sourceSummaryText READ sourceSummaryText NOTIFY sheetChanged)
    Q_PROPERTY(bool showsDescriptionNote READ showsDescriptionNote NOTIFY sheetChanged)

public:
    explicit ReusablePreparationSheetController(QObject* parent = nullptr);

    std::optional<PreparedSession> session() const;
    QString title() const;
    bool hasSession() const { return session().has_value(); }
    QString providerText() const;
    QString modelText() const;
    QString createdAtText() const;
    QList<PreparedFileRow> fileRows() const;
    QString sourceSummaryText() const;
    bool showsDescriptionNote() const;

    // "继续使用这些资料": the stored session becomes the mode's preparation,
    // the sheet closes, and the session starts on a later turn.
    Q_INVOKABLE void reuse();
    // The close button and "取消": nothing changes.
    Q_INVOKABLE void dismiss();
    // "重新上传": the presenter closes this sheet and leads on to a fresh upload.
    Q_INVOKABLE void replace();

Q_SIGNALS:
    void replaceMaterialsRequested();

private:
    void attach() override;

    QMetaObject::Connection m_connection;
};
