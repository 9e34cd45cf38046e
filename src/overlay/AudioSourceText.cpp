/*
 * Names audio sources for views, singly or as menu rows.
 */
#include "overlay/AudioSourceText.h"

QString AudioSourceText::displayName(AudioInputSource source)
{
    // Unqualified, the call would find this member and recurse.
    return ::displayName(source);
}

QList<MenuOption> AudioSourceText::sources()
{
    QList<MenuOption> sources;
    for (AudioInputSource source : allCases<AudioInputSource>())
        sources.push_back({int(source), rawValue(source), ::displayName(source), QString()});
    return sources;
}
