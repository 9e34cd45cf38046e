/*
 * Runs requests against a DevServer and turns the replies into plain values a test can compare.
 * Client builds a request with the client headers and an optional Bearer token, then blocks in
 * run() until the reply finishes. StreamReader returns at once and collects pieces while the test
 * waits for a text or for the end. The free functions take event-stream bodies apart and build an
 * answer request. Data arrives through Qt signals, so it needs a turning event loop, which the
 * waits provide.
 */
#pragma once

// A small client for the server tests, speaking HTTP the way the app's
// clients do (QNetworkAccessManager, client headers, Bearer tokens).
#include "DevServer.h"
#include "TestPatience.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace devserver_test {


// Values copied out of a QNetworkReply, so they stay usable after run() has deleted it.
struct Reply {
    // Stays 0 when no HTTP answer came, as with a refused connection.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QByteArray> reads; // body pieces as they arrived
    QByteArray contentType;

    // A body that is not a JSON object gives an empty object, so lookups on it give missing values
    // rather than an error.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString detail() const { return json().value("detail").toString(); }
};

// A small client speaking to the server the way the app's clients do.
class Client {
public:
    explicit Client(const DevServer& server)
        : m_base(server.baseUrlText())
    {
    }

    // Goes out both as a header and in clientFields(), so change it before building either.
    QString installId = QStringLiteral("install-1");

    QNetworkRequest request(const QString& path, const QString& token = {}, bool clientHeaders = true) const
    {
        QNetworkRequest r(QUrl(m_base + path));
        r.setRawHeader("Accept", "application/json");
        if (clientHeaders) {
            r.setRawHeader("X-Quillorbit-Platform", "linux");
            r.setRawHeader("X-Quillorbit-Install-ID", installId.toUtf8());
            r.setRawHeader("X-Quillorbit-Version", "1.0.0");
        }
        if (!token.isEmpty())
            r.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        return r;
    }

    Reply get(const QString& path, const QString& token = {}, bool clientHeaders = true)
    {
        return run(m_nam.get(request(path, token, clientHeaders)));
    }

    Reply post(const QString& path, const QJsonObject& body, const QString& token = {}, bool clientHeaders = true)
    {
        return postRaw(path, QJsonDocument(body).toJson(QJsonDocument::Compact), token, clientHeaders);
    }

    Reply postRaw(const QString& path, const QByteArray& body, const QString& token = {}, bool clientHeaders = true)
    {
        QNetworkRequest r = request(path, token, clientHeaders);
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        return run(m_nam.post(r, body));
    }

    // Takes ownership of the reply and deletes it on return. A timeout fails the test but still
    // returns what has arrived.
    Reply run(QNetworkReply* reply, int timeoutMs = kTestPatienceMs)
    {
        std::unique_ptr<QNetworkReply> owner(reply);
        Reply result;
        QObject::connect(reply, &QNetworkReply::readyRead, [&] {
            const QByteArray piece = reply->readAll();
            result.reads.append(piece);
            result.body += piece;
        });
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // A reply that has already finished will not signal again, and waiting for it would use up
        // the whole timeout.
        if (!reply->isFinished()) {
            EXPECT_TRUE(finished.wait(timeoutMs)) << "no answer in time";
        }
        // Bytes still buffered at the end become a last piece, so body is complete and reads
        // joined together equals it.
        const QByteArray rest = reply->readAll();
        if (!rest.isEmpty()) {
            result.reads.append(rest);
            result.body += rest;
        }
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.error = reply->error();
        result.contentType = reply->rawHeader("Content-Type");
        return result;
    }

    QJsonObject clientFields() const
    {
        return QJsonObject{{"install_id", installId}, {"platform", "linux"}, {"device_name", "test-host"}};
    }

    // A status other than 200 fails the test without stopping it, so tests that expect a refusal
    // post to the route themselves.
    QJsonObject login(const QString& email, const QString& password, const QString& turnstile = {})
    {
        QJsonObject body = clientFields();
        body.insert("email", email);
        body.insert("password", password);
        if (!turnstile.isEmpty())
            body.insert("turnstile_token", turnstile);
        const Reply r = post(QStringLiteral("/v1/auth/login"), body);
        EXPECT_EQ(r.status, 200) << r.body.constData();
        return r.json();
    }

    QNetworkAccessManager& nam() { return m_nam; }

private:
    QString m_base;
    QNetworkAccessManager m_nam;
};

// Keeps the payload of each data line: "data: [DONE]\r" loses its five-character prefix, then the
// space and the \r, and leaves "[DONE]".
inline QStringList dataLines(const QByteArray& body)
{
    QStringList lines;
    for (const QByteArray& line : body.split('\n'))
        if (line.startsWith("data:"))
            lines.append(QString::fromUtf8(line.mid(5).trimmed()));
    return lines;
}

// Joins the content of each choice's delta in order of arrival and stops at [DONE]; an event
// without content adds nothing.
inline QString answerText(const QByteArray& body)
{
    QString text;
    for (const QString& line : dataLines(body)) {
        if (line == QLatin1String("[DONE]"))
            break;
        for (const QJsonValue& choice : QJsonDocument::fromJson(line.toUtf8()).object().value("choices").toArray())
            text += choice.toObject().value("delta").toObject().value("content").toString();
    }
    return text;
}

inline QJsonObject answerRequest(const QString& question, const QString& length = QStringLiteral("balanced"))
{
    return QJsonObject{{"mode", "interview"},
                       {"current_question", question},
                       {"prepared_context_summary", "机器学习项目经验"},
                       {"answer_length", length},
                       {"recent_turns", QJsonArray{}}};
}


// An open response read as it arrives (event and answer streams).
class StreamReader {
public:
    // The slots capture this, so the reader must stay at one address. The manager is the reply's
    // parent and must outlive the reader.
    StreamReader(QNetworkAccessManager& nam, const QNetworkRequest& request, const QByteArray& postBody = {},
                 bool post = false)
    {
        m_reply.reset(post ? nam.post(request, postBody) : nam.get(request));
        QObject::connect(m_reply.get(), &QNetworkReply::readyRead, [this] {
            const QByteArray piece = m_reply->readAll();
            reads.append(piece);
            body += piece;
        });
        QObject::connect(m_reply.get(), &QNetworkReply::finished, [this] {
            finished = true;
            error = m_reply->error();
        });
    }

    // Searches everything received so far, so a text split over two pieces is still found. Gives
    // false on timeout.
    bool waitFor(const QByteArray& text, int timeoutMs = kTestPatienceMs)
    {
        return QTest::qWaitFor([&] { return body.contains(text); }, timeoutMs);
    }
    bool waitFinished(int timeoutMs = kTestPatienceMs)
    {
        return QTest::qWaitFor([&] { return finished; }, timeoutMs);
    }
    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
    void abort() { m_reply->abort(); }

    QByteArray body;
    QList<QByteArray> reads;
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

private:
    // Declared last so that it is destroyed first, while the fields its slots write to still
    // exist.
    std::unique_ptr<QNetworkReply> m_reply;
};

// One server process per test suite, back to a fresh start before each test.
class ServerTest : public WithSuiteDevServer<::testing::Test> {
protected:
    void SetUp() override { server().reset(); }
};

} // namespace devserver_test
