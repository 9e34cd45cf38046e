#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Deterministic stand-ins for what the real answer service generates: the
// same request always gives the same text, built from the request's words.
namespace Content {

QStringList keyWords(const QString& text, int limit);
QString answer(const QString& mode, const QString& question, const QString& preparedContext,
               const QString& answerLength, const QJsonArray& recentTurns);
// Pieces of about `size` characters; never splits a surrogate pair.
QStringList chunks(const QString& text, int size);
QString preparedDigest(const QString& mode, const QJsonArray& uploaded, const QJsonArray& supplemental,
                       const QString& description);
QJsonObject lectureSummary(const QString& sourceLanguage, const QString& targetLanguage,
                           const QString& transcript, const QString& translation);

} // namespace Content
