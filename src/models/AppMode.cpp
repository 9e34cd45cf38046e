/*
 * Supplies the user-facing texts of the mode enumerations and the rules that depend on the mode:
 * where audio comes from by default and whether a session is prepared and answered. The functions
 * hold no state and depend only on their argument.
 */
#include "models/AppMode.h"

QString displayName(AppMode mode)
{
    switch (mode) {
    case AppMode::pre: return QStringLiteral("答辩模式");
    case AppMode::interview: return QStringLiteral("面试模式");
    case AppMode::lecture: return QStringLiteral("听课模式");
    case AppMode::drama: return QStringLiteral("追剧模式");
    }
    // Reached only by a value outside the four enumerators, such as a cast integer, and gives a
    // null string. With no default label, a compiler can warn when a new mode lacks a text.
    return {};
}

QString questionPanelTitle(AppMode mode)
{
    switch (mode) {
    case AppMode::pre: return QStringLiteral("老师 / 考官提问");
    case AppMode::interview: return QStringLiteral("面试官提问");
    case AppMode::lecture: return QStringLiteral("课堂原文");
    case AppMode::drama: return QStringLiteral("当前台词");
    }
    return {};
}

QString waitingQuestionPlaceholder(AppMode mode)
{
    switch (mode) {
    case AppMode::pre: return QStringLiteral("等待老师或考官开始提问");
    case AppMode::interview: return QStringLiteral("等待面试官开始提问");
    case AppMode::lecture: return QStringLiteral("等待课堂语音");
    case AppMode::drama: return QStringLiteral("等待音频内容");
    }
    return {};
}

QString listeningQuestionPlaceholder(AppMode mode)
{
    switch (mode) {
    case AppMode::pre: return QStringLiteral("正在本地监听老师或考官讲话");
    case AppMode::interview: return QStringLiteral("正在本地监听面试官讲话");
    case AppMode::lecture: return QStringLiteral("正在本地监听课堂语音");
    case AppMode::drama: return QStringLiteral("正在识别系统音频");
    }
    return {};
}

QString translationOnlyModeDescription(AppMode mode)
{
    switch (mode) {
    case AppMode::pre:
    case AppMode::interview: return QString(QLatin1String(""));
    case AppMode::lecture: return QStringLiteral("听课模式不生成回答");
    case AppMode::drama: return QStringLiteral("追剧模式不生成回答");
    }
    return {};
}

AudioInputSource preferredAudioSource(AppMode mode)
{
    // Agrees with the initial audio sources in AppPreferences: microphone for lecture, systemAudio
    // for pre and interview.
    return mode == AppMode::lecture ? AudioInputSource::microphone : AudioInputSource::systemAudio;
}

bool requiresPreparation(AppMode mode)
{
    return mode == AppMode::pre || mode == AppMode::interview;
}

bool showsAnswerPanel(AppMode mode)
{
    // Delegates so that the two rules cannot drift apart: lecture and drama give false for both.
    return requiresPreparation(mode);
}

QString displayName(AudioInputSource source)
{
    // Any value other than systemAudio gets the microphone text, so a third source would need its
    // own branch.
    return source == AudioInputSource::systemAudio ? QStringLiteral("系统内录") : QStringLiteral("麦克风");
}

QString displayName(DramaSourceLanguageMode mode)
{
    return mode == DramaSourceLanguageMode::automatic ? QStringLiteral("自动识别") : QStringLiteral("手动选择");
}
