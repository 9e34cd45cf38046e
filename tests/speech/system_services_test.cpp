// The real permission provider, capture and package probe on a machine part
// without its services: no sound server, no system bus.
#include "SpeechFakes.h"

#include "speech/AudioCaptureBackend.h"
#include "speech/LocalSpeechRecognizer.h"
#include "speech/LocalSpeechRecognizerError.h"
#include "packages/PackageServiceProbe.h"
#include "speech/PermissionProvider.h"
#include "speech/PocketSphinxEngine.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Points the process at a sound server that does not exist.
class NoSoundServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the override so that TearDown can put it back; the environment belongs to
        // the whole process, and later tests would otherwise inherit the missing server.
        m_previous = qgetenv("PULSE_SERVER");
        // A unix: address names the socket file itself, so with no such file the connection fails
        // at once instead of waiting for an answer.
        qputenv("PULSE_SERVER", "unix:/nonexistent/quillorbit-no-server");
    }
    void TearDown() override
    {
        if (m_previous.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", m_previous);
    }

private:
    QByteArray m_previous;
};

// The system's engines, permissions and capture, without an installer.
LocalSpeechRecognizer::Dependencies systemDependencies()
{
    LocalSpeechRecognizer::Dependencies deps;
    deps.engines = std::make_shared<PocketSphinxProvider>();
    // Shares the engine provider with the recognizer, so it must come after the line that fills
    // deps.engines, or it would be handed a null pointer.
    deps.permissions = std::make_shared<SystemPermissionProvider>(deps.engines);
    deps.capture = std::make_shared<PulseCaptureBackend>();
    return deps;
}

} // namespace

// No server is no refusal: the permission sheet has nothing the user could
// grant; the capture start reports the server instead.
TEST_F(NoSoundServer, TheServersFailureIsReportedNotAMissingPermission)
{
    auto engines = std::make_shared<PocketSphinxProvider>();
    SystemPermissionProvider permissions(engines);
    const auto states = permissions.currentStates();
    // All three read as granted although no server can be reached; the failure travels in its own
    // field beside them.
    EXPECT_TRUE(states.speechRecognition);
    EXPECT_TRUE(states.microphone);
    EXPECT_TRUE(states.screenCapture);
    // The lines below dereference the failure, so the test must stop here if there is none.
    ASSERT_TRUE(states.soundServerFailure);
    EXPECT_EQ(states.soundServerFailure->description(), QStringLiteral("无法连接系统声音服务"));
    EXPECT_TRUE(states.soundServerFailure->detail().startsWith(QStringLiteral("PulseAudio"))) << "the cause, for the log";
    EXPECT_EQ(states.soundServerFailure->reason(), AudioFailureReason::soundServerUnavailable);
    EXPECT_TRUE(permissions.canPrompt());
    EXPECT_THROW(PulseCaptureBackend().snapshot(), AudioSystemError);
}

TEST_F(NoSoundServer, StartFailsWithTheCaptureErrorAfterReportingAvailability)
{
    LocalSpeechRecognizer recognizer(systemDependencies());
    // One recognizer runs both sources in turn, so the second pass also shows that a failed start
    // does not block the next.
    for (auto source : {AudioInputSource::microphone, AudioInputSource::systemAudio}) {
        std::vector<SpeechEvent> events;
        QString message;
        std::optional<AudioFailureReason> reason;
        try {
            // The failure arrives as an exception out of waitTask. Should the start succeed,
            // message and reason stay empty and the expectations below fail.
            waitTask(recognizer.start(QStringLiteral("en-US"), source, [&](const SpeechEvent& e) { events.push_back(e); }));
        } catch (const LocalSpeechRecognizerError& error) {
            message = error.errorDescription();
            reason = speechErrorReason(error);
        }
        EXPECT_EQ(reason, AudioFailureReason::soundServerUnavailable) << "what the retry decides on";
        // The server's failure in the user's words, not a missing permission.
        if (source == AudioInputSource::microphone)
            EXPECT_EQ(message, QStringLiteral("音频引擎启动失败：无法连接系统声音服务"));
        else
            EXPECT_EQ(message, QStringLiteral("系统内录启动失败：无法连接系统声音服务"));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events[0].isAvailable());
        EXPECT_FALSE(recognizer.isCapturing());
    }
}

// A sound server that accepts the connection and then never answers.
class FrozenSoundServer : public NoSoundServer {
protected:
    void SetUp() override
    {
        // The base must run first: it saves the caller's PULSE_SERVER. Run after the qputenv
        // below, it would save this test's socket and point the process at the missing one.
        NoSoundServer::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("native")));
        m_listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(m_listener, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less, so that one zero byte of the cleared address is left to end the path.
        // With the 108 bytes of Linux, 107 are usable.
        ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        ASSERT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(m_listener, 8), 0);
        qputenv("PULSE_SERVER", "unix:" + path);
        // The loop ends when accept fails, which TearDown brings about by shutting the listener
        // down. Until the join only this thread touches m_clients, so the vector needs no lock;
        // the counter is atomic because the test body reads it meanwhile.
        m_acceptor = std::thread([this] {
            for (;;) {
                const int client = ::accept(m_listener, nullptr, nullptr);
                if (client < 0)
                    return;
                ++m_connections;
                m_clients.push_back(client); // held open, never answered
            }
        });
    }
    void TearDown() override
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        // The shutdown above wakes the blocked accept, so the join can return. The clients are
        // closed after it, when nothing can be added to the list any more.
        m_acceptor.join();
        for (int client : m_clients)
            ::close(client);
        NoSoundServer::TearDown();
    }

    std::atomic<int> m_connections{0};

private:
    QTemporaryDir m_dir;
    int m_listener = -1;
    std::thread m_acceptor;
    std::vector<int> m_clients;
};

TEST_F(FrozenSoundServer, SystemAudioStartReportsTheSilentServerAfterOneWait)
{
    LocalSpeechRecognizer recognizer(systemDependencies());
    // The start's own audit asks the server once; capture must not ask again.
    QString message;
    std::optional<AudioFailureReason> reason;
    try {
        waitTask(recognizer.start(QStringLiteral("en-US"), AudioInputSource::systemAudio, [](const SpeechEvent&) {}));
    } catch (const LocalSpeechRecognizerError& error) {
        message = error.errorDescription();
        reason = error.reason();
    }
    EXPECT_EQ(message, QStringLiteral("系统内录启动失败：系统声音服务没有响应"));
    EXPECT_EQ(reason, AudioFailureReason::soundServerUnavailable);
    // A capture that asked the server again would connect a second time, making this 2.
    EXPECT_EQ(m_connections.load(), 1) << "the start waits once for a frozen server, not once per check";
}

TEST(PackageServiceProbeTest, NoSystemBusMeansNothingToOffer)
{
    const QByteArray previous = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillorbit-no-bus");
    // EXPECT and not ASSERT: a failure must still reach the lines below that restore the variable.
    EXPECT_FALSE(packageServiceAvailable());
    if (previous.isEmpty())
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", previous);
}

