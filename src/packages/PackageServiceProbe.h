#pragma once

// Whether the system's package service (PackageKit on the system bus) can
// install a speech model now. Blocking; any thread.
bool packageServiceAvailable();
