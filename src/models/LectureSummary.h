#pragma once

#include "models/EnumSupport.h"

#include <QStringList>
#include <QUuid>

#include <vector>

class JsonReader;
class JsonWriter;

enum class LectureTodoCategory { review, research, practice };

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
    QUuid id = QUuid::createUuid();
    LectureTodoCategory category = LectureTodoCategory::review;
    QString text;

    static LectureTodoItem make(LectureTodoCategory category, QString text, QUuid id = QUuid::createUuid());

    // All three keys required; the id comes from the JSON.
    static LectureTodoItem fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;

    friend bool operator==(const LectureTodoItem&, const LectureTodoItem&) = default;
};

// One lecture summary; every key is required when decoding.
struct LectureSummaryResult {
    QString topic;
    QStringList keyPoints;
    QStringList keywords;
    QStringList emphasis;
    std::vector<LectureTodoItem> todos;

    static LectureSummaryResult fromJson(const JsonReader& reader);
    void toJson(JsonWriter& writer) const;

    friend bool operator==(const LectureSummaryResult&, const LectureSummaryResult&) = default;
};
