#include "models/LectureSummary.h"

#include "core/Json.h"

QString displayName(LectureTodoCategory category)
{
    switch (category) {
    case LectureTodoCategory::review: return QStringLiteral("复习");
    case LectureTodoCategory::research: return QStringLiteral("查资料");
    case LectureTodoCategory::practice: return QStringLiteral("练习");
    }
    // Reached only by a value outside the three categories.
    return {};
}

LectureTodoItem LectureTodoItem::make(LectureTodoCategory category, QString text, QUuid id)
{
    // Takes the id last but stores it first, so the order of the braces matters.
    return LectureTodoItem{id, category, std::move(text)};
}

LectureTodoItem LectureTodoItem::fromJson(const JsonReader& reader)
{
    LectureTodoItem item;
    item.id = reader.required<QUuid>("id");
    item.category = reader.required<LectureTodoCategory>("category");
    item.text = reader.required<QString>("text");
    return item;
}

void LectureTodoItem::toJson(JsonWriter& writer) const
{
    writer.put("id", id).put("category", category).put("text", text);
}

namespace {

QStringList toStringList(const std::vector<QString>& values)
{
    // Copies element by element, keeping order and duplicates; an empty vector gives an empty
    // list.
    return QStringList(values.begin(), values.end());
}

std::vector<QString> toVector(const QStringList& values)
{
    return std::vector<QString>(values.begin(), values.end());
}

} // namespace

LectureSummaryResult LectureSummaryResult::fromJson(const JsonReader& reader)
{
    LectureSummaryResult result;
    result.topic = reader.required<QString>("topic");
    result.keyPoints = toStringList(reader.required<std::vector<QString>>("keyPoints"));
    result.keywords = toStringList(reader.required<std::vector<QString>>("keywords"));
    result.emphasis = toStringList(reader.required<std::vector<QString>>("emphasis"));
    result.todos = reader.required<std::vector<LectureTodoItem>>("todos");
    return result;
}

void LectureSummaryResult::toJson(JsonWriter& writer) const
{
    writer.put("topic", topic)
        .put("keyPoints", toVector(keyPoints))
        .put("keywords", toVector(keywords))
        .put("emphasis", toVector(emphasis))
        .put("todos", todos);
}
