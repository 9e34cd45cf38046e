// Apart from the transport, so code that only reads HTTP bytes (the fuzz
// targets too) needs nothing else of it.
#include "core/HttpTransport.h"

TransportError::TransportError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
    , m_what((kindName(kind) + QStringLiteral(": ") + m_message).toUtf8())
{
}

QString TransportError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::timedOut: return QStringLiteral("timed out");
    case Kind::cancelled: return QStringLiteral("cancelled");
    case Kind::cannotConnect: return QStringLiteral("cannot connect");
    case Kind::hostNotFound: return QStringLiteral("host not found");
    case Kind::connectionLost: return QStringLiteral("connection lost");
    case Kind::closedByServer: return QStringLiteral("closed by the server");
    case Kind::tls: return QStringLiteral("TLS failure");
    case Kind::invalidRequest: return QStringLiteral("invalid request");
    case Kind::tooLarge: return QStringLiteral("response too large");
    case Kind::other: return QStringLiteral("network error");
    }
    return QStringLiteral("network error");
}
