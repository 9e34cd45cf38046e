#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The text side of talking to an Apertium pipeline: the stream format around
// the user's text and the stages of a mode file. Pure functions.
namespace ApertiumFormat {

// One stage of a pipeline: program and arguments.
using Stage = QStringList;

// The stages of a mode file's shell pipeline, each told to flush on NUL (-z),
// generation without unknown-word marks. None when the file holds anything
// but a plain pipe of quoted words.
std::optional<std::vector<Stage>> parseMode(const QString& modeText);

// The user's text as one null-flushed block: escaped, closed with the blank
// line marker and a NUL.
QByteArray encodeBlock(const QString& text);
// The translated text of one block (without its NUL): escapes and format
// blanks removed, each run of spaces and tabs one space, trimmed.
QString decodeBlock(const QByteArray& block);

} // namespace ApertiumFormat
