#pragma once

// Points $XDG_DATA_HOME, $XDG_STATE_HOME, $XDG_CONFIG_HOME and $XDG_CACHE_HOME
// at a temporary folder removed when the process exits, so nothing a test
// reaches (the runtime log, default AppPaths) writes into the real home.
// Test mains call it before anything else.
void isolateUserFolders();
