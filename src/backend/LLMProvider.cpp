/*
 * Builds the answer service's errors and keeps its cancellation state. Each error stores its text
 * as UTF-8 when constructed, so the pointer from what() stays valid as long as the object lives.
 */
#include "backend/LLMProvider.h"

// description() reads m_kind and m_message, so both must stay declared before m_what.
LLMProviderError::LLMProviderError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_what(description().toUtf8())
{
}

QString LLMProviderError::description() const
{
    switch (m_kind) {
    case Kind::requestFailed: return QStringLiteral("服务端请求失败：") + m_message;
    case Kind::invalidBaseURL: return QStringLiteral("服务端地址无效");
    case Kind::invalidResponse: return QStringLiteral("服务端返回了无效响应");
    case Kind::emptyResponse: return QStringLiteral("服务端没有返回可用内容");
    case Kind::answerTooLong: return QStringLiteral("回答过长，已停止接收");
    }
    return {};
}

RemoteLLMTransportError::RemoteLLMTransportError(QString detail)
    : m_detail(std::move(detail))
    , m_what(m_detail.toUtf8())
{
}

RemoteLLMTransportError RemoteLLMTransportError::unauthorized(QString detail)
{
    return RemoteLLMTransportError(std::move(detail));
}

CancelToken ProviderCancellationState::reset()
{
    std::lock_guard lock(m_lock);
    m_cancelled = false;
    // A new token per stream keeps an earlier cancel() from ending the next one.
    m_streamToken = CancelToken();
    return m_streamToken;
}

void ProviderCancellationState::cancel()
{
    CancelToken running;
    {
        std::lock_guard lock(m_lock);
        // Set before the token is cancelled, so callbacks of the abort already see the flag.
        m_cancelled = true;
        running = m_streamToken;
    }
    // Outside the lock: the abort may run callbacks that read the flag.
    running.cancel();
}

bool ProviderCancellationState::isCancelled() const
{
    std::lock_guard lock(m_lock);
    return m_cancelled;
}
