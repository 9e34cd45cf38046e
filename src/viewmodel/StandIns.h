#pragma once

#include "viewmodel/DocumentImport.h"
#include "viewmodel/RemoteAccountSession.h"
#include "viewmodel/SessionPreparation.h"

// What the production services use for a role whose subsystem is not built
// yet: the least that lets the application start and behave honestly. Each
// is replaced by an adapter over the real class as that subsystem lands.

// No backend client: the remote start-up and the silent refresh find nothing to do.
class OfflineAccountSession final : public RemoteAccountSession {
public:
    QCoro::Task<> bootstrapRemoteStartup() override;
    QCoro::Task<> refreshSignedInBootstrap(QString source) override;
};

class UnavailableDocumentImport final : public DocumentImport {};
class UnavailableSessionPreparation final : public SessionPreparation {};
