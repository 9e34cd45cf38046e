#pragma once

#include <QString>

// Gives a fresh data folder apt's names of the language packs, as a second
// launch finds them kept. apt rebuilds its cache on every ask here: at the
// program's low priority beside a heavy load that takes minutes, longer than
// a test waits for the machine's languages. The names are asked once per
// build folder, at the test's own priority, and copied from there; a test
// about how a late apt is waited for does not call this.
void keepAptPackageNames(const QString& dataFolder);
