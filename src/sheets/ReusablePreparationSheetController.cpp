/*
 * Fills the sheet that offers a stored prepared session again and carries out the user's choice.
 * The getters ask the view model for the mode's current session at each call and keep no copy, so
 * without a session the texts apart from the title are empty and the row list has no entries.
 * attach() links preparationChanged to sheetChanged, which makes the view read them all again. The
 * choices end in signals that leave the closing of the sheet to the presenter.
 */
#include "sheets/ReusablePreparationSheetController.h"

#include "sheets/SheetFollowUps.h"
#include "viewmodel/AppViewModel.h"

#include <QLocale>

namespace {

// A description made of nothing but whitespace counts as none, so both the summary text and the
// note treat it as absent.
bool hasDescription(const PreparedSession& session)
{
    return !session.userDescription.trimmed().isEmpty();
}

} // namespace

ReusablePreparationSheetController::ReusablePreparationSheetController(QObject* parent)
    : PreparationSheetController(parent)
{
}

void ReusablePreparationSheetController::attach()
{
    // Without this, a changed mode would add a second connection to the same view model, and a
    // replaced view model would go on refreshing this sheet.
    disconnect(m_connection);
    // The stored sessions can be cleared from the settings window while this shows.
    if (m_viewModel)
        m_connection = connect(m_viewModel, &AppViewModel::preparationChanged, this,
                               &ReusablePreparationSheetController::sheetChanged);
    // Emitted even with a null view model, so that the view drops the texts of the former one.
    Q_EMIT sheetChanged();
}

std::optional<PreparedSession> ReusablePreparationSheetController::session() const
{
    return m_viewModel ? m_viewModel->currentPreparedSession(m_mode) : std::nullopt;
}

QString ReusablePreparationSheetController::title() const
{
    return m_mode == AppMode::pre ? QStringLiteral("检测到可复用的答辩资料") : QStringLiteral("检测到可复用的面试资料");
}

QString ReusablePreparationSheetController::providerText() const
{
    const std::optional<PreparedSession> shown = session();
    return shown ? displayName(shown->provider) : QString();
}

QString ReusablePreparationSheetController::modelText() const
{
    const std::optional<PreparedSession> shown = session();
    return shown ? displayName(shown->model) : QString();
}

// The conversion to local time comes before the split into date and time, so both belong to the
// same local day: 23:30 UTC on 4 May shows as 5 May, 07:30 in a UTC+8 zone.
QString ReusablePreparationSheetController::createdAtText() const
{
    const std::optional<PreparedSession> shown = session();
    if (!shown)
        return {};
    // The user's locale and time zone: the locale's short date, hours and minutes.
    const QDateTime local = shown->createdAt.toDateTime().toLocalTime();
    return QLocale().toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + local.time().toString(QStringLiteral("HH:mm"));
}

// A file "plan.pdf" with 1200 characters and the extension "pdf" becomes the row "plan.pdf", "1200
// chars", "PDF".
QList<PreparedFileRow> ReusablePreparationSheetController::fileRows() const
{
    QList<PreparedFileRow> rows;
    if (const std::optional<PreparedSession> shown = session())
        for (const PreparedSourceFileMetadata& file : shown->sourceFilesMetadata)
            rows.push_back({file.fileName, QString::number(file.characterCount) + QStringLiteral(" chars"),
                            file.fileExtension.toUpper()});
    return rows;
}

QString ReusablePreparationSheetController::sourceSummaryText() const
{
    const std::optional<PreparedSession> shown = session();
    if (!shown || !shown->sourceFilesMetadata.empty())
        return {};
    return hasDescription(*shown) ? QStringLiteral("上次初始化只使用了项目描述。") : QStringLiteral("没有记录到文件信息。");
}

bool ReusablePreparationSheetController::showsDescriptionNote() const
{
    const std::optional<PreparedSession> shown = session();
    return m_mode == AppMode::pre && shown && hasDescription(*shown);
}

void ReusablePreparationSheetController::reuse()
{
    if (m_viewModel) {
        // Accepting comes before the start is scheduled, so the later turn finds these materials
        // already in place as the mode's preparation.
        m_viewModel->acceptReusablePreparedSession(m_mode);
        startSessionOnLaterTurn(*m_viewModel);
    }
    // Last: the presenter may end this sheet at once.
    Q_EMIT dismissRequested();
}

void ReusablePreparationSheetController::dismiss()
{
    Q_EMIT dismissRequested();
}

void ReusablePreparationSheetController::replace()
{
    Q_EMIT replaceMaterialsRequested();
}
