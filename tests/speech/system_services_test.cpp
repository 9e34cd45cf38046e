// The real permission provider, capture and package probe on a machine part
// without its services: no sound server, no system bus.
#include "SpeechFakes.h"

#include "speech/AudioCaptureBackend.h"
#include "speech/LocalSpeechRecognizer.h"
#include "speech/LocalSpeechRecognizerError.h"
#include "speech/PackageServiceProbe.h"
#include "speech/PermissionProvider.h"
#include "speech/PocketSphinxEngine.h"

#include <gtest/gtest.h>

namespace {

// Points the process at a sound server that does not exist.
class NoSoundServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = qgetenv("PULSE_SERVER");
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

} // namespace

TEST_F(NoSoundServer, NoCapturePermissionsButSpeechRecognitionStaysGranted)
{
    auto engines = std::make_shared<PocketSphinxProvider>();
    SystemPermissionProvider permissions(engines);
    const auto states = permissions.currentStates();
    EXPECT_TRUE(states.speechRecognition);
    EXPECT_FALSE(states.microphone);
    EXPECT_FALSE(states.screenCapture);
    EXPECT_TRUE(permissions.canPrompt());
    EXPECT_THROW(queryPulseServer(), AudioSystemError);
}

TEST_F(NoSoundServer, StartFailsWithTheCaptureErrorAfterReportingAvailability)
{
    auto engines = std::make_shared<PocketSphinxProvider>();
    LocalSpeechRecognizer::Dependencies deps;
    deps.engines = engines;
    deps.permissions = std::make_shared<SystemPermissionProvider>(engines);
    deps.capture = std::make_shared<PulseCaptureBackend>();
    LocalSpeechRecognizer recognizer(deps);
    for (auto source : {AudioInputSource::microphone, AudioInputSource::systemAudio}) {
        std::vector<SpeechEvent> events;
        QString message;
        try {
            waitTask(recognizer.start(QStringLiteral("en-US"), source, [&](const SpeechEvent& e) { events.push_back(e); }));
        } catch (const LocalSpeechRecognizerError& error) {
            message = error.errorDescription();
        }
        if (source == AudioInputSource::microphone)
            EXPECT_TRUE(message.startsWith(QStringLiteral("音频引擎启动失败：PulseAudio"))) << message.toStdString();
        else
            EXPECT_EQ(message, QStringLiteral("需要系统内录权限才能使用系统内录"));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events[0].isAvailable());
        EXPECT_FALSE(recognizer.isCapturing());
    }
}

TEST(PackageServiceProbeTest, NoSystemBusMeansNothingToOffer)
{
    const QByteArray previous = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillorbit-no-bus");
    EXPECT_FALSE(packageServiceAvailable());
    if (previous.isEmpty())
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", previous);
}

