#pragma once

#include "core/QmlList.h"
#include "models/EnumSupport.h"

#include <QObject>
#include <QStringList>
#include <QUuid>

#include <vector>

class JsonReader;
class JsonWriter;

// Views name the cases through the namespace (`Lectures.LectureTodoCategory.review`).
namespace Lectures {
Q_NAMESPACE
enum class LectureTodoCategory { review, research, practice };
Q_ENUM_NS(LectureTodoCategory)
} // namespace Lectures
using Lectures::LectureTodoCategory;

template <>
struct JsonEnum<LectureTodoCategory> {
    static constexpr std::pair<LectureTodoCategory, std::string_view> values[] = {
        {LectureTodoCategory::review, "review"},
        {LectureTodoCategory::research, "research"},
        {LectureTodoCategory::practice, "practice"}};
};

QString displayName(LectureTodoCategory category);

// One follow-up task of a lecture summary. The backend sends no id, so every
// to-do made without one gets a fresh UUID.
struct LectureTodoItem {
    Q_GADGET
    Q_PROPERTY(QString id READ idText)
    // The category, and its Chinese name.
    Q_PROPERTY(Lectures::LectureTodoCategory category MEMBER category CONSTANT)
    Q_PROPERTY(QString categoryDisplayName READ categoryDisplayName)
    Q_PROPERTY(QString text MEMBER text CONSTANT)

public:
    QUuid id = QUuid::createUuid();
    LectureTodoCategory category = LectureTodoCategory::review;
    QString text;

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    QString categoryDisplayName() const { return displayName(category); }

    static LectureTodoItem make(LectureTodoCategory category, QString text, QUuid id = QUuid::createUuid());

    // All three keys required; the id comes from the JSON.
    static LectureTodoItem fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;

    friend bool operator==(const LectureTodoItem&, const LectureTodoItem&) = default;
};

// One lecture summary; every key is required when decoding.
struct LectureSummaryResult {
    Q_GADGET
    Q_PROPERTY(QString topic MEMBER topic CONSTANT)
    Q_PROPERTY(QStringList keyPoints MEMBER keyPoints CONSTANT)
    Q_PROPERTY(QStringList keywords MEMBER keywords CONSTANT)
    Q_PROPERTY(QStringList emphasis MEMBER emphasis CONSTANT)
    Q_PROPERTY(QList<LectureTodoItem> todos READ todosForQml)

public:
    QString topic;
    QStringList keyPoints;
    QStringList keywords;
    QStringList emphasis;
    std::vector<LectureTodoItem> todos;

    QList<LectureTodoItem> todosForQml() const { return qmlList(todos); }

    static LectureSummaryResult fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;

    friend bool operator==(const LectureSummaryResult&, const LectureSummaryResult&) = default;
};
