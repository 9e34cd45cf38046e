#pragma once

#include "TranslationEngine.h"

#include <QString>

// The user-facing texts of translation failures. `pairLabel` is the current
// pair's label ("法语 -> 中文") at the moment of the failure.
namespace TranslationMessages {

QString availabilityMessage(TranslationPairStatus status, const QString& pairLabel);
QString errorMessage(const TranslationError& error, const QString& pairLabel);
// The refusal of a pair the device cannot translate.
QString unsupportedPairMessage(const QString& pairLabel);
// How an availability status reads in log lines.
QString statusText(TranslationPairStatus status);

} // namespace TranslationMessages
