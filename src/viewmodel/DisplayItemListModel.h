#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <vector>

// One list of display items an overlay shows (the lecture transcript, the
// subtitles, the question-and-answer history). A new projection is applied
// as a change: rows kept at both ends by id stay and are updated in place
// with dataChanged; only the rows between are removed and inserted.
class DisplayItemListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    // Built from brace lists: the fields with an initializer may be left out.
    struct Row {
        QString id;
        QString primaryText;
        QString secondaryText{};
        QString shortAnswer{};
        QString answerTranslation{};
        bool isLive = false;
        QUuid turnID{}; // the turn a row shows; null for a live row
        QDateTime createdAt{}; // the turn's; invalid for a live row
        // The languages of its texts by display name; "" for those in use now.
        QString sourceLanguage{};
        QString targetLanguage{};
        friend bool operator==(const Row&, const Row&) = default;
    };
    enum Role {
        IdRole = Qt::UserRole + 1,
        PrimaryTextRole,
        SecondaryTextRole,
        ShortAnswerRole,
        AnswerTranslationRole,
        IsLiveRole,
        CreatedAtRole,
        SourceLanguageRole,
        TargetLanguageRole
    };

    explicit DisplayItemListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<Row>& rows() const { return m_rows; }
    // Equal texts; the very same string is recognised without reading it.
    static bool sameText(const QString& a, const QString& b);
    // The list becomes `rows`, after the first `keptRows` rows, which the
    // caller knows to be unchanged.
    void apply(std::vector<Row> rows, size_t keptRows = 0);

private:
    std::vector<Row> m_rows;
};
