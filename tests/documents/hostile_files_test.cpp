/*
 * Puts pipes, a socket, a device link, a folder, absent files and malformed notebooks in front of
 * the import service and compares the message the user gets. Each row of the table prepares its
 * object, imports it with a service of its own and checks the whole sentence, file name included.
 */
#include "documents/DocumentImportError.h"
#include "documents/DocumentImportService.h"

#include "TempAppPaths.h"
#include "TestAwait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Things that are not documents, picked as documents, through the real
// import service and readers: each is refused at once with a Chinese reason
// and the file's name, and nothing is left waiting (the service goes away).

namespace {

class HostileFilesTest : public TempAppPathsTest {
protected:
    QString path(const QString& name) const { return root() + QStringLiteral("/") + name; }

    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so a reader that opened it without a look at its type would hang the test.
    void fifo(const QString& name) const { ASSERT_EQ(::mkfifo(QFile::encodeName(path(name)).constData(), 0600), 0); }

    void socketFile(const QString& name)
    {
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(m_socket, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path(name));
        // Strictly smaller, because the zeroed address then keeps a terminating null after the
        // path.
        ASSERT_LT(size_t(encoded.size()), sizeof address.sun_path);
        std::copy(encoded.begin(), encoded.end(), address.sun_path);
        // bind() is what creates the socket file; no listen() is needed for that.
        ASSERT_EQ(::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }

    void symlinkTo(const QString& target, const QString& name) const
    {
        ASSERT_TRUE(QFile::link(target, path(name)));
    }

    // The text the user reads for importing `name`.
    QString importFailure(const QString& name)
    {
        DocumentImportService service(paths(), DocumentImportService::Dependencies{});
        try {
            awaitTask(service.importDocuments({path(name)}, AppMode::pre, std::nullopt));
        } catch (const std::exception& error) {
            return documentErrorDescription(error);
        }
        // Matches no expected message, so an import that unexpectedly succeeds fails the
        // comparison.
        return QStringLiteral("<imported>");
    }

    void TearDown() override
    {
        // -1 stands for no socket, as in a test that never called socketFile or whose socket()
        // call failed.
        if (m_socket >= 0)
            ::close(m_socket);
    }

private:
    int m_socket = -1;
};

TEST_F(HostileFilesTest, RefusedWithAChineseReasonWithoutWaiting)
{
    const QString notRegular = QStringLiteral("不是普通文件，无法读取");
    const struct {
        QString name;
        std::function<void()> make;
        QString reason;
    } cases[] = {
        {"pipe.txt", [this] { fifo("pipe.txt"); }, notRegular},
        {"pipe.pdf", [this] { fifo("pipe.pdf"); }, notRegular},
        {"pipe.docx", [this] { fifo("pipe.docx"); }, notRegular},
        {"pipe.ipynb", [this] { fifo("pipe.ipynb"); }, notRegular},
        {"pipe.png", [this] { fifo("pipe.png"); }, notRegular},
        {"link-to-pipe.md",
         [this] {
             // Both names live in the one folder shared by the cases, so they must differ from
             // those of the other rows: mkfifo fails on a name that exists.
             fifo("target");
             symlinkTo(path("target"), "link-to-pipe.md");
         },
         notRegular},
        {"socket.txt", [this] { socketFile("socket.txt"); }, notRegular},
        {"null.txt", [this] { symlinkTo(QStringLiteral("/dev/null"), "null.txt"); }, notRegular},
        {"x.txt", [this] { QDir().mkpath(path("x.txt")); }, QStringLiteral("这是一个文件夹，不是文件")},
        {"missing.ipynb", [] {}, QStringLiteral("无法读取文件")},
        {"missing.txt", [] {}, QStringLiteral("无法读取文件")},
        {"source.ipynb",
         [this] { writeFile("source.ipynb", R"({"cells": [{"cell_type": "code", "source": 3}]})"); },
         QStringLiteral("不是有效的 Jupyter 笔记本")},
        {"cut.ipynb", [this] { writeFile("cut.ipynb", R"({"cells": [{"cell_ty)"); },
         QStringLiteral("不是有效的 Jupyter 笔记本")},
    };
    for (const auto& c : cases) {
        c.make();
        EXPECT_EQ(importFailure(c.name), QStringLiteral("读取 ") + c.name + QStringLiteral(" 失败：") + c.reason)
            << c.name.toStdString();
    }
}

} // namespace
