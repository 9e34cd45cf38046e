/*
 * Keeps the rows of a flat list and turns each new list into small model changes, so views keep
 * the delegates of rows that stay. apply() matches rows by id from both ends, updates the matched
 * ones in place, then replaces what lies between with at most one removal and one insertion. Views
 * read the result through data() under the names from roleNames(). Text comparisons go through
 * sameText(), which is cheap for strings that share their storage.
 */
#include "viewmodel/DisplayItemListModel.h"

#include <algorithm>

// Rows usually carry the very same strings as before: those compare by address.
bool DisplayItemListModel::sameText(const QString& a, const QString& b)
{
    // Shared storage with the same start and length settles it without reading; equal texts in
    // separate buffers still match through the full comparison.
    return (a.isSharedWith(b) && a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

namespace {

// Whether a text holds more than white space, for the views: they read it
// without copying the text into their script engine. Roles for views only,
// after the ones C++ reads.
enum ViewRole { HasPrimaryTextRole = DisplayItemListModel::TargetLanguageRole + 1, HasSecondaryTextRole };

bool hasText(const QString& text)
{
    // Stops at the first character that is not white space; an empty text gives false.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

} // namespace

DisplayItemListModel::DisplayItemListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int DisplayItemListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row of this list, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DisplayItemListModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes of other models and rows out of range, so the unchecked subscript below is
    // within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case IdRole:
        return row.id;
    case Qt::DisplayRole:
    case PrimaryTextRole:
        return row.primaryText;
    case SecondaryTextRole:
        return row.secondaryText;
    case ShortAnswerRole:
        return row.shortAnswer;
    case AnswerTranslationRole:
        return row.answerTranslation;
    case IsLiveRole:
        return row.isLive;
    case CreatedAtRole:
        return row.createdAt;
    case SourceLanguageRole:
        return row.sourceLanguage;
    case TargetLanguageRole:
        return row.targetLanguage;
    case HasPrimaryTextRole:
        return hasText(row.primaryText);
    case HasSecondaryTextRole:
        return hasText(row.secondaryText);
    default:
        return {};
    }
}

QHash<int, QByteArray> DisplayItemListModel::roleNames() const
{
    return {{IdRole, "itemId"},
            {PrimaryTextRole, "primaryText"},
            {SecondaryTextRole, "secondaryText"},
            {ShortAnswerRole, "shortAnswer"},
            {AnswerTranslationRole, "answerTranslation"},
            {IsLiveRole, "isLive"},
            {CreatedAtRole, "createdAt"},
            {SourceLanguageRole, "sourceLanguage"},
            {TargetLanguageRole, "targetLanguage"},
            {HasPrimaryTextRole, "hasPrimaryText"},
            {HasSecondaryTextRole, "hasSecondaryText"}};
}

void DisplayItemListModel::apply(std::vector<Row> rows, size_t keptRows)
{
    Q_ASSERT(keptRows <= m_rows.size());
    // The new list is the first keptRows rows as they are, then `rows`.
    const size_t oldCount = m_rows.size();
    const size_t newCount = keptRows + rows.size();
    // Maps a position in the whole new list to `rows`; valid only from keptRows on, as the kept
    // rows are not in it.
    auto incoming = [&](size_t at) -> Row& { return rows[at - keptRows]; };

    size_t head = keptRows;
    // Example: old ids A B C D, new A X D, keptRows 0. head stops at 1 and tail at 1, so B and C
    // are removed from rows 1 to 2 and X is inserted at row 1.
    while (head < oldCount && head < newCount && sameText(m_rows[head].id, incoming(head).id))
        ++head;
    size_t tail = 0;
    // Counting only what head left over keeps the two ends from overlapping when ids repeat: old A
    // A against new A gives head 1 and tail 0, and one row goes.
    while (tail < oldCount - head && tail < newCount - head
           && sameText(m_rows[oldCount - 1 - tail].id, incoming(newCount - 1 - tail).id))
        ++tail;

    // Rows kept at either end: updated in place.
    auto update = [&](size_t oldIndex, size_t newIndex) {
        Row& a = m_rows[oldIndex];
        Row& b = incoming(newIndex);
        // The ids already match, so only the contents are compared; an unchanged row sends no
        // signal.
        if (a.isLive == b.isLive && sameText(a.primaryText, b.primaryText) && sameText(a.secondaryText, b.secondaryText)
            && sameText(a.shortAnswer, b.shortAnswer) && sameText(a.answerTranslation, b.answerTranslation)
            && a.createdAt == b.createdAt && sameText(a.sourceLanguage, b.sourceLanguage)
            && sameText(a.targetLanguage, b.targetLanguage))
            return;
        a = std::move(b);
        const QModelIndex at = index(int(oldIndex));
        Q_EMIT dataChanged(at, at);
    };
    // Both loops run before any removal, while old positions are still the model's row numbers.
    for (size_t i = keptRows; i < head; ++i)
        update(i, i);
    for (size_t i = 0; i < tail; ++i)
        update(oldCount - 1 - i, newCount - 1 - i);

    // The rows between: removed, then the new ones inserted.
    const size_t removed = oldCount - head - tail;
    // Cannot wrap below zero, since tail is bounded by what head leaves of either list.
    const size_t inserted = newCount - head - tail;
    // Qt takes the last row inclusively, so an empty range cannot be expressed and has to be
    // skipped.
    if (removed > 0) {
        beginRemoveRows({}, int(head), int(head + removed - 1));
        m_rows.erase(m_rows.begin() + qsizetype(head), m_rows.begin() + qsizetype(head + removed));
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows({}, int(head), int(head + inserted - 1));
        // Back to an offset in `rows`. Only the middle is moved from here; the rows that update()
        // may have emptied lie outside it.
        const auto first = rows.begin() + qsizetype(head - keptRows);
        m_rows.insert(m_rows.begin() + qsizetype(head), std::make_move_iterator(first),
                      std::make_move_iterator(first + qsizetype(inserted)));
        endInsertRows();
    }
}
