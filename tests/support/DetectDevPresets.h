// Named scripts of the detection module that many tests start from. Each
// sets only the answers it names; a test changes more on top.
#pragma once

#include "FakeDetectDev.h"

namespace testsupport::presets {

// A SIM-status word of a present card: any word but 0 and 255 (no card) and
// 240 is one.
constexpr int kSimStatusPresent = 7;

// A SIM card (not UIM) that reports itself present with this status word.
inline void SimCardPresent(FakeDetectDev& fake, int status = kSimStatusPresent)
{
    fake.command.cardType = [] { return 0; };
    fake.command.getSimStatus = [status](int* value, int* error) {
        *value = status;
        *error = 0;
        return true;
    };
}

// The card asks for no code (PIN request 8): an initialisation runs through.
inline void NoCodeRequested(FakeDetectDev& fake)
{
    fake.command.queryPinRequest = [](int, int* value, int* error) {
        *value = 8;
        *error = 0;
        return true;
    };
}

// A present SIM card that asks for no code.
inline void ReadySimCard(FakeDetectDev& fake, int status = kSimStatusPresent)
{
    SimCardPresent(fake, status);
    NoCodeRequested(fake);
}

} // namespace testsupport::presets
