#include "LogReader.h"

#include "speech/PulseAudio.h"
#include "speech/SpeechModules.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What the user reads when the module is not there.
template <typename Error, typename Module>
QString errorWithout(const Module& (*require)(const Module*))
{
    try {
        require(nullptr);
    } catch (const Error& error) {
        return error.description();
    }
    return QStringLiteral("no error");
}

} // namespace

// A broken install: the modules are loaded from paths that fail in each way
// the loader meets; nothing crashes, the log says why, and the user reads the
// existing sound server and recogniser errors.
TEST(SpeechModules, AModuleThatDoesNotLoadLeavesTheReasonInTheLogAndTheUsualErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString garbage = dir.filePath(QStringLiteral("not-a-module.so"));
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an ELF object");
    }
    const QByteArray missing = QFile::encodeName(dir.filePath(QStringLiteral("missing.so")));
    const QByteArray broken = QFile::encodeName(garbage);
    struct Case {
        const char* label;
        QByteArray path;
        bool speechEngines; // else the sound server's
        QString logged;
    };
    const Case cases[] = {
        {"missing", missing, false, QStringLiteral("[speech] sound server module not found")},
        {"not a shared object", broken, true, QStringLiteral("[speech] speech engine module failed to load error=")},
        // The other module's file: loads, but has not this module's entry.
        {"wrong entry", QByteArrayLiteral(QUILLORBIT_SOUND_SERVER_MODULE_BUILT), true,
         QStringLiteral("[speech] speech engine module has no entry path=")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const LogReader log;
        const bool loaded = c.speechEngines ? detail::loadSpeechEngineModule(c.path.constData()) != nullptr
                                            : detail::loadSoundServerModule(c.path.constData()) != nullptr;
        EXPECT_FALSE(loaded);
        const QStringList lines = log.lines({QStringLiteral("speech")});
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(c.logged); }))
            << lines.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(errorWithout<AudioSystemError>(&detail::requireSoundServer), QStringLiteral("无法连接系统声音服务"));
    EXPECT_EQ(errorWithout<SpeechEngineError>(&detail::requireSpeechEngines), QStringLiteral("语音识别器不可用"));
}

// The modules the build made load and hand out working parts.
TEST(SpeechModules, TheBuiltModulesLoad)
{
    const SoundServerModule* soundServer = detail::loadSoundServerModule(QUILLORBIT_SOUND_SERVER_MODULE_BUILT);
    ASSERT_NE(soundServer, nullptr);
    const SpeechEngineModule* engines = detail::loadSpeechEngineModule(QUILLORBIT_SPEECH_ENGINE_MODULE_BUILT);
    ASSERT_NE(engines, nullptr);
    EXPECT_NE(engines->createResampler(48000, 16000, 1), nullptr);
    EXPECT_EQ(engines->loadLanguageIdentificationModel("/nonexistent/lid.176.ftz"), nullptr);
}
