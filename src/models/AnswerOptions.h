/*
 * Declares the enums for answer settings and session states, together with the string that stands
 * for each case. The enums sit in namespaces with Qt meta-information, and using declarations
 * bring them to global scope, where the JsonEnum tables and other code name them directly. A new
 * case has to be added in both places: the enum and its table.
 */
#pragma once

#include "models/EnumSupport.h"

#include <QObject>

// Answer length, the provider and model recorded with prepared sessions, and
// the per-mode preparation and runtime states.
namespace Answers {
// Gives the namespace a meta-object, without which the Q_ENUM_NS lines below could not register
// their enums.
Q_NAMESPACE
enum class AnswerLength { concise, balanced, detailed };
Q_ENUM_NS(AnswerLength)
enum class LLMProviderKind { deepSeek, openAI, gemini, qwen, grok };
Q_ENUM_NS(LLMProviderKind)
enum class FastModelPreset {
    // The enumerator names leave out the punctuation of the identifiers, so the strings cannot be
    // derived from them; see the table below.
    deepseekChat,
    gpt5Mini,
    gpt41Mini,
    gemini25FlashLite,
    gemini25Flash,
    qwenFlash,
    qwen35Flash,
    grok41FastNonReasoning,
    grok4FastNonReasoning,
};
Q_ENUM_NS(FastModelPreset)
} // namespace Answers
using Answers::AnswerLength;
using Answers::FastModelPreset;
using Answers::LLMProviderKind;

namespace Stages {
// Both enums have idle, preparing and ready. As scoped enums they stay separate types, and one
// cannot be passed for the other by mistake.
Q_NAMESPACE
enum class PreparationStageState { idle, reusable, preparing, ready, failed };
Q_ENUM_NS(PreparationStageState)
enum class SessionRuntimeState { idle, filesSelected, preparing, ready, listening, transcribing, answering, error };
Q_ENUM_NS(SessionRuntimeState)
} // namespace Stages
using Stages::PreparationStageState;
using Stages::SessionRuntimeState;

// These specializations have to be visible before code uses the table of their enum, so they stay
// in this header beside the enums. A case missing from a table still compiles.
template <>
struct JsonEnum<AnswerLength> {
    static constexpr std::pair<AnswerLength, std::string_view> values[] = {
        {AnswerLength::concise, "concise"}, {AnswerLength::balanced, "balanced"}, {AnswerLength::detailed, "detailed"}};
};
template <>
struct JsonEnum<LLMProviderKind> {
    static constexpr std::pair<LLMProviderKind, std::string_view> values[] = {
        {LLMProviderKind::deepSeek, "deepSeek"}, {LLMProviderKind::openAI, "openAI"},
        {LLMProviderKind::gemini, "gemini"},     {LLMProviderKind::qwen, "qwen"},
        {LLMProviderKind::grok, "grok"}};
};
template <>
struct JsonEnum<FastModelPreset> {
    // Written out one by one because the spelling follows no single rule: qwen35Flash is
    // "qwen3.5-flash" with a dot, while grok41FastNonReasoning has "4-1" with a hyphen.
    // displayName shows these strings too, so changing one also changes what the user reads.
    static constexpr std::pair<FastModelPreset, std::string_view> values[] = {
        {FastModelPreset::deepseekChat, "deepseek-chat"},
        {FastModelPreset::gpt5Mini, "gpt-5-mini"},
        {FastModelPreset::gpt41Mini, "gpt-4.1-mini"},
        {FastModelPreset::gemini25FlashLite, "gemini-2.5-flash-lite"},
        {FastModelPreset::gemini25Flash, "gemini-2.5-flash"},
        {FastModelPreset::qwenFlash, "qwen-flash"},
        {FastModelPreset::qwen35Flash, "qwen3.5-flash"},
        {FastModelPreset::grok41FastNonReasoning, "grok-4-1-fast-non-reasoning"},
        {FastModelPreset::grok4FastNonReasoning, "grok-4-fast-non-reasoning"}};
};
template <>
struct JsonEnum<PreparationStageState> {
    // The strings equal the enumerator names but are independent of them: renaming a case in code
    // leaves its string as it is.
    static constexpr std::pair<PreparationStageState, std::string_view> values[] = {
        {PreparationStageState::idle, "idle"}, {PreparationStageState::reusable, "reusable"},
        {PreparationStageState::preparing, "preparing"}, {PreparationStageState::ready, "ready"},
        {PreparationStageState::failed, "failed"}};
};
template <>
struct JsonEnum<SessionRuntimeState> {
    // Shares "idle", "preparing" and "ready" with the table above, so such a string alone does not
    // tell which of the two enums it belongs to.
    static constexpr std::pair<SessionRuntimeState, std::string_view> values[] = {
        {SessionRuntimeState::idle, "idle"}, {SessionRuntimeState::filesSelected, "filesSelected"},
        {SessionRuntimeState::preparing, "preparing"}, {SessionRuntimeState::ready, "ready"},
        {SessionRuntimeState::listening, "listening"}, {SessionRuntimeState::transcribing, "transcribing"},
        {SessionRuntimeState::answering, "answering"}, {SessionRuntimeState::error, "error"}};
};

// The overloads are chosen by enum type, so callers use one name for every kind of label.
QString displayName(AnswerLength length);
// Kept with the case; no request sends it.
QString modelInstruction(AnswerLength length);
QString displayName(LLMProviderKind provider);
// The model's identifier as the answer service names it.
QString displayName(FastModelPreset model);
QString detailText(FastModelPreset model);
