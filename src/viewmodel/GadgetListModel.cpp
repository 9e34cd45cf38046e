/*
 * Exposes a list of gadget values as a Qt item model with one role per property that the row type
 * itself declares. roleNames() and value() share one numbering, which must stay in step, and
 * setRows() uses value() to find the roles that changed.
 */
#include "viewmodel/GadgetListModel.h"

#include <QMetaProperty>

#include <algorithm>

GadgetListModel::GadgetListModel(const QMetaObject& rowType, QObject* parent)
    : QAbstractListModel(parent), m_rowType(rowType)
{
}

int GadgetListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant GadgetListModel::value(const QVariant& row, int role) const
{
    // Qt::UserRole + 1 is the first property at propertyOffset(), Qt::UserRole + 2 the next;
    // inherited properties lie below the offset and have no role.
    const int property = role - Qt::UserRole - 1 + m_rowType.propertyOffset();
    if (property < m_rowType.propertyOffset() || property >= m_rowType.propertyCount())
        return {};
    return m_rowType.property(property).readOnGadget(row.constData());
}

QVariant GadgetListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return value(m_rows.at(index.row()), role);
}

QHash<int, QByteArray> GadgetListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = m_rowType.propertyOffset(); i < m_rowType.propertyCount(); ++i)
        names.insert(Qt::UserRole + 1 + i - m_rowType.propertyOffset(), m_rowType.property(i).name());
    return names;
}

void GadgetListModel::setRows(const QList<QVariant>& rows)
{
    // Rows are compared by position, so a row added in front shows as changes to the following
    // rows and one insertion at the end.
    const qsizetype kept = std::min(m_rows.size(), rows.size());
    const int roles = m_rowType.propertyCount() - m_rowType.propertyOffset();
    for (qsizetype i = 0; i < kept; ++i) {
        QList<int> changed;
        for (int role = Qt::UserRole + 1; role <= Qt::UserRole + roles; ++role)
            if (value(m_rows.at(i), role) != value(rows.at(i), role))
                changed.push_back(role);
        // An empty role list in dataChanged() would mean that all roles changed, so equal rows
        // must be skipped.
        if (changed.isEmpty())
            continue;
        m_rows[i] = rows.at(i);
        Q_EMIT dataChanged(index(int(i)), index(int(i)), changed);
    }
    if (rows.size() > m_rows.size()) {
        beginInsertRows(QModelIndex(), int(m_rows.size()), int(rows.size() - 1));
        for (qsizetype i = m_rows.size(); i < rows.size(); ++i)
            m_rows.push_back(rows.at(i));
        endInsertRows();
    } else if (rows.size() < m_rows.size()) {
        // Views must hear of the removal before the rows go, with the last index inclusive: from
        // five rows to three it is 3 to 4.
        beginRemoveRows(QModelIndex(), int(rows.size()), int(m_rows.size() - 1));
        m_rows.resize(rows.size());
        endRemoveRows();
    }
}
