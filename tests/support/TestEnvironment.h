#pragma once

// Points $XDG_DATA_HOME, $XDG_STATE_HOME, $XDG_CONFIG_HOME and $XDG_CACHE_HOME
// at a temporary folder removed when the process exits, so nothing a test
// reaches (the runtime log, default AppPaths) writes into the real home.
// Test mains call it before anything else.
void isolateUserFolders();

// Standard output written line by line: a test killed at its time-out still
// shows how far it came (into a pipe, it is otherwise kept in blocks and lost
// with the process). Test mains call it first.
void writeOutputLineByLine();
