// What tests may reset in the settings helpers. Private to the library:
// reached through dmp_hostsvc_internals, never from the shipped headers.
#pragma once

// Forgets the cached executable directory of GetExeDirectory (tests that
// move the executable).
void ResetExeDirectoryCacheForTest();
