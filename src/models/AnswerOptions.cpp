/*
 * Supplies the words shown for answer lengths, providers and models, and the English instruction
 * that belongs to each length. The enum switches have no default, so a compiler can warn about a
 * new case without text, and an out-of-range value yields an empty string.
 */
#include "models/AnswerOptions.h"

QString displayName(AnswerLength length)
{
    switch (length) {
    case AnswerLength::concise: return QStringLiteral("简洁");
    case AnswerLength::balanced: return QStringLiteral("标准");
    case AnswerLength::detailed: return QStringLiteral("完整");
    }
    return {};
}

QString modelInstruction(AnswerLength length)
{
    switch (length) {
    case AnswerLength::concise:
        return QStringLiteral("Prefer compact answers that can be spoken in one or two sentences.");
    case AnswerLength::balanced:
        return QStringLiteral("Prefer a short first answer and a slightly richer formal answer.");
    case AnswerLength::detailed:
        return QStringLiteral("Allow a more developed formal answer but keep it practical and speakable.");
    }
    return {};
}

QString displayName(LLMProviderKind provider)
{
    switch (provider) {
    case LLMProviderKind::deepSeek: return QStringLiteral("DeepSeek");
    case LLMProviderKind::openAI: return QStringLiteral("OpenAI / GPT");
    case LLMProviderKind::gemini: return QStringLiteral("Gemini");
    case LLMProviderKind::qwen: return QStringLiteral("Qwen / 千问");
    case LLMProviderKind::grok: return QStringLiteral("xAI / Grok");
    }
    return {};
}

QString displayName(FastModelPreset model)
{
    // No table of its own: a new model needs only its JsonEnum entry.
    return rawValue(model);
}

QString detailText(FastModelPreset)
{
    // The same text for every model, hence the unnamed parameter.
    return QStringLiteral("Fast Response Models Only");
}
