/*
 * Chooses which pair of texts the drama view shows and announces a change only when the displayed
 * lines differ. Each setter drops an unchanged value, otherwise stores it, signals the input and
 * calls update(), which recomputes from all stored inputs. Changes in the history model lead to
 * the same recomputation.
 */
#include "overlay/DramaSubtitleSource.h"

#include <utility>

namespace {
using Texts = std::pair<QString, QString>;

std::optional<Texts> newestRow(const QAbstractItemModel* model)
{
    const int rows = model ? model->rowCount() : 0;
    if (rows == 0)
        return std::nullopt;
    const QHash<int, QByteArray> roles = model->roleNames();
    const QModelIndex newest = model->index(rows - 1, 0);
    // roleNames() maps number to name, so each role is found by reverse lookup, giving -1 where
    // the model has no such name.
    return Texts{model->data(newest, roles.key("primaryText", -1)).toString(),
                 model->data(newest, roles.key("secondaryText", -1)).toString()};
}
} // namespace

void DramaSubtitleSource::setHasCurrentItem(bool has)
{
    if (m_hasCurrentItem == has)
        return;
    m_hasCurrentItem = has;
    Q_EMIT inputsChanged();
    update();
}

void DramaSubtitleSource::setCurrentItem(const TeacherPanelItem& item)
{
    if (m_currentItem == item)
        return;
    m_currentItem = item;
    Q_EMIT inputsChanged();
    update();
}

void DramaSubtitleSource::setHistory(QAbstractItemModel* history)
{
    if (m_history == history)
        return;
    // Without this the replaced model would go on triggering update().
    if (m_history)
        disconnect(m_history, nullptr, this, nullptr);
    m_history = history;
    if (history) {
        // These two signals share one signature, so one list can hold both; the others differ and
        // are connected singly.
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(history, signal, this, &DramaSubtitleSource::update);
        connect(history, &QAbstractItemModel::dataChanged, this, &DramaSubtitleSource::update);
        connect(history, &QAbstractItemModel::modelReset, this, &DramaSubtitleSource::update);
        connect(history, &QAbstractItemModel::rowsMoved, this, &DramaSubtitleSource::update);
    }
    Q_EMIT inputsChanged();
    update();
}

void DramaSubtitleSource::setSessionPaused(bool paused)
{
    if (m_sessionPaused == paused)
        return;
    m_sessionPaused = paused;
    Q_EMIT inputsChanged();
    update();
}

void DramaSubtitleSource::update()
{
    std::optional<Texts> texts;
    // A turn in progress wins even while both its texts are empty: the placeholder then shows, not
    // the newest row.
    if (m_hasCurrentItem)
        texts = Texts{m_currentItem.primaryText, m_currentItem.secondaryText};
    else
        texts = newestRow(m_history);
    const Texts shown = texts.value_or(Texts{});
    DramaSubtitleLines lines = dramaSubtitleLines(shown.first, shown.second, m_sessionPaused);
    if (lines == m_lines)
        return;
    m_lines = std::move(lines);
    Q_EMIT linesChanged();
}
