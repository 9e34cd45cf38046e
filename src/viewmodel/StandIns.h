#pragma once

#include "viewmodel/DocumentImport.h"
#include "viewmodel/SessionPreparation.h"

// What the production services use for a role whose subsystem is not built
// yet: the least that lets the application start and behave honestly. Each
// is replaced by an adapter over the real class as that subsystem lands.

class UnavailableDocumentImport final : public DocumentImport {};
class UnavailableSessionPreparation final : public SessionPreparation {};
