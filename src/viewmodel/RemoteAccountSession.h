#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The backend side of the account flows the core starts: the remote start-up
// (check the backend, apply its policies, restore the stored session) and
// the signed-in bootstrap refresh. Neither throws.
class RemoteAccountSession {
public:
    virtual ~RemoteAccountSession() = default;
    virtual QCoro::Task<> bootstrapRemoteStartup() = 0;
    virtual QCoro::Task<> refreshSignedInBootstrap(QString source) = 0;
};
