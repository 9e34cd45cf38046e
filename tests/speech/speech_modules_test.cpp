#include "LogReader.h"

#include "speech/PulseAudio.h"
#include "speech/SpeechModules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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
// the loader meets. Nothing crashes (a cut file faulted inside the dynamic
// loader; another build's table was called as this build's), the log says
// why, and the user reads the sound server and recogniser errors a missing
// module gives.
TEST(SpeechModules, AModuleThatDoesNotLoadLeavesTheReasonInTheLogAndTheUsualErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString garbage = dir.filePath(QStringLiteral("not-a-module.so"));
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(256, 'x'));
    }
    // Cut short, as by a full disk or an interrupted copy.
    const QString truncated = dir.filePath(QStringLiteral("truncated.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLORBIT_SPEECH_ENGINE_MODULE_BUILT), truncated));
    ASSERT_TRUE(QFile::resize(truncated, QFileInfo(truncated).size() * 2 / 3));
    // A whole module, in a folder anyone may write to.
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLORBIT_SPEECH_ENGINE_MODULE_BUILT), shared + QStringLiteral("/engines.so")));
    ASSERT_TRUE(QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::WriteOther
                                                  | QFileDevice::ExeOther));

    const QByteArray missing = QFile::encodeName(dir.filePath(QStringLiteral("missing.so")));
    struct Case {
        const char* label;
        QByteArray path;
        bool speechEngines; // else the sound server's
        QString logged;
    };
    const Case cases[] = {
        {"missing", missing, false, QStringLiteral("[speech] sound server module not found")},
        {"not a shared object", QFile::encodeName(garbage), true,
         QStringLiteral("[speech] speech engine module refused path=") + garbage + QStringLiteral(" reason=not an ELF file")},
        {"cut short", QFile::encodeName(truncated), true,
         QStringLiteral("[speech] speech engine module refused path=") + truncated},
        {"another build", QByteArrayLiteral(QUILLORBIT_FOREIGN_SPEECH_ENGINE_MODULE), true,
         QStringLiteral("[speech] speech engine module refused path=" QUILLORBIT_FOREIGN_SPEECH_ENGINE_MODULE
                        " reason=made by another build")},
        {"a folder anyone may write to", QFile::encodeName(shared + QStringLiteral("/engines.so")), true,
         QStringLiteral("[speech] speech engine module refused path=") + shared},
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

// Modules are looked for beside the running program, then under its install
// prefix; never in the working folder, nor where the build once put them.
TEST(SpeechModules, ModulesAreLookedForFromTheRunningProgramOnly)
{
    setModuleDirectory({});
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    const QStringList candidates = moduleCandidates(QStringLiteral("libquillorbit_speech_engines.so"));
    setModuleDirectory(QStringLiteral(QUILLORBIT_MODULE_BUILD_DIR));
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates[0], program + QStringLiteral("/libquillorbit_speech_engines.so"));
    EXPECT_TRUE(candidates[1].endsWith(QStringLiteral("/quillorbit/libquillorbit_speech_engines.so"))) << candidates[1].toStdString();
    EXPECT_TRUE(QDir::isAbsolutePath(candidates[1]));
    EXPECT_TRUE(QDir::cleanPath(candidates[1]).startsWith(QDir::cleanPath(program + QStringLiteral("/..")) + QLatin1Char('/')))
        << candidates[1].toStdString();
    // The explicit setting is the only way elsewhere.
    EXPECT_EQ(moduleCandidates(QStringLiteral("x.so")), QStringList{QStringLiteral(QUILLORBIT_MODULE_BUILD_DIR "/x.so")});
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
