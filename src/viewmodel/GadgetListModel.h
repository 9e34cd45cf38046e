#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QMetaObject>
#include <QVariant>

#include <vector>

// A small list for QML whose rows are values of one Q_GADGET type, one role
// per property of the gadget (a delegate reads them as required properties
// of the same names). Setting the rows again changes only what changed:
// a row whose values differ is updated in place (dataChanged with the roles
// that differ), rows past the old end are inserted and rows past the new end
// removed, so a delegate, and a press on it, survives an unrelated update.
// Main thread only.
class GadgetListModel : public QAbstractListModel {
    Q_OBJECT
public:
    GadgetListModel(const QMetaObject& rowType, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Each a QVariant holding the row type.
    void setRows(const QList<QVariant>& rows);
    const QList<QVariant>& rows() const { return m_rows; }

private:
    QVariant value(const QVariant& row, int role) const;

    const QMetaObject& m_rowType;
    QList<QVariant> m_rows;
};

// The model for rows of `Row`, set from a vector.
template <class Row>
class GadgetList final : public GadgetListModel {
public:
    explicit GadgetList(QObject* parent = nullptr) : GadgetListModel(Row::staticMetaObject, parent) {}
    void set(const std::vector<Row>& rows)
    {
        QList<QVariant> values;
        values.reserve(qsizetype(rows.size()));
        for (const Row& row : rows)
            values.push_back(QVariant::fromValue(row));
        setRows(values);
    }
    Row at(qsizetype index) const { return rows().at(index).template value<Row>(); }
};
