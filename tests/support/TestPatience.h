#pragma once

// How long a test waits for what must come before calling it lost: far
// beyond what a loaded machine needs, so only a hang trips it.
inline constexpr int kTestPatienceMs = 60000;
