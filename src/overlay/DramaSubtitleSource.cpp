#include "overlay/DramaSubtitleSource.h"

#include <QMetaProperty>

#include <utility>

namespace {
using Texts = std::pair<QString, QString>;

// The two texts of a value type with `primaryText` and `secondaryText`.
std::optional<Texts> textsOf(const QVariant& item)
{
    const QMetaObject* type = item.isValid() ? item.metaType().metaObject() : nullptr;
    if (!type)
        return std::nullopt;
    const auto read = [&](const char* name) {
        const int index = type->indexOfProperty(name);
        return index < 0 ? QString() : type->property(index).readOnGadget(item.constData()).toString();
    };
    return Texts{read("primaryText"), read("secondaryText")};
}

std::optional<Texts> newestRow(const QAbstractItemModel* model)
{
    const int rows = model ? model->rowCount() : 0;
    if (rows == 0)
        return std::nullopt;
    const QHash<int, QByteArray> roles = model->roleNames();
    const QModelIndex newest = model->index(rows - 1, 0);
    return Texts{model->data(newest, roles.key("primaryText", -1)).toString(),
                 model->data(newest, roles.key("secondaryText", -1)).toString()};
}
} // namespace

void DramaSubtitleSource::setCurrentItem(const QVariant& item)
{
    m_currentItem = item;
    Q_EMIT inputsChanged();
    update();
}

void DramaSubtitleSource::setHistory(QAbstractItemModel* history)
{
    if (m_history == history)
        return;
    if (m_history)
        disconnect(m_history, nullptr, this, nullptr);
    m_history = history;
    if (history) {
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
    std::optional<Texts> texts = textsOf(m_currentItem);
    if (!texts)
        texts = newestRow(m_history);
    const Texts shown = texts.value_or(Texts{});
    DramaSubtitleLines lines = dramaSubtitleLines(shown.first, shown.second, m_sessionPaused);
    if (lines == m_lines)
        return;
    m_lines = std::move(lines);
    Q_EMIT linesChanged();
}
