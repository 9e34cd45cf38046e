/*
 * Prepares a test process's folders and output.
 */
#include "TestEnvironment.h"

#include <QTemporaryDir>

#include <cstdio>

void isolateUserFolders()
{
    // Static, so the folder outlives this call and lasts until exit.
    static QTemporaryDir home; // removed at exit
    if (!home.isValid())
        return;
    const QByteArray root = home.path().toLocal8Bit();
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_STATE_HOME", root + "/state");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CACHE_HOME", root + "/cache");
}

void writeOutputLineByLine()
{
    // setvbuf() must come before any other use of the stream.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
}
