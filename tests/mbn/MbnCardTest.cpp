// The emulated Mobile Broadband service answers from its SIM card model:
// the PIN sequence that the end-to-end test runs on the AT path and on a
// WWAN modem (tests/e2e/PinPathsTest.cpp) gives the same outcomes and
// attempts here, on a hand-built interface of the service itself.
#include <gtest/gtest.h>

#include "MbnTestSupport.h"

using mbntest::MbnTest;

namespace {

enum class Op { Verify, Unblock, Change, Enable, Disable };

struct CardStep {
    Op op;
    const char* first;  // the PIN, the PUK or the old PIN
    const char* second; // the new PIN
    bool ok;
    int attempts; // -1: none reported
};

// PIN "1234", PUK "12345678", PIN asked at start.
const CardStep kSteps[] = {
    {Op::Verify, "0000", "", false, 2},
    {Op::Unblock, "12345678", "4321", false, 0}, // no unblock while PIN attempts remain
    {Op::Verify, "0000", "", false, 1},
    {Op::Verify, "0000", "", false, 0},
    {Op::Verify, "1234", "", false, 10}, // the PUK is asked: the PUK's attempts
    {Op::Unblock, "11111111", "4321", false, 9},
    {Op::Unblock, "12345678", "4321", true, -1},
    {Op::Change, "0000", "5678", false, -1},
    {Op::Change, "4321", "5678", true, -1},
    {Op::Disable, "0000", "", false, -1},
    {Op::Disable, "5678", "", true, -1},
    {Op::Enable, "5678", "", true, -1},
};

class MbnCardTest : public MbnTest {};

} // namespace

TEST_F(MbnCardTest, PinSequenceGivesTheAnswersOfTheCard)
{
    const emuos::EmuModemInfo modem = AddModem();
    CMbnPin& pin = StartedPin();
    int index = 0;
    for (const CardStep& step : kSteps) {
        SCOPED_TRACE("step " + std::to_string(index++) + ": " + step.first + " " + step.second);
        unsigned char attempts = 0xFF;
        int code = 0;
        bool ok = false;
        switch (step.op) {
        case Op::Verify:
            ok = pin.VerifyPin(0, step.first, &attempts, &code);
            break;
        case Op::Unblock:
            ok = pin.UnblockPin(0, step.first, step.second, &attempts, &code);
            break;
        case Op::Change:
            ok = pin.ChangePin(0, step.first, step.second, &code);
            break;
        case Op::Enable:
        case Op::Disable:
            ok = pin.SetPinEnabled(0, step.first, &code, step.op == Op::Enable ? 1 : 0);
            break;
        }
        EXPECT_EQ(ok, step.ok);
        EXPECT_EQ(attempts == 0xFF ? -1 : attempts, step.attempts);
        EXPECT_EQ(code, 0); // a completed request writes no code
    }
    const emuos::SimPinState card = *emuos::GetPinState(modem.netCfgInstanceId);
    EXPECT_EQ(card.pin1, "5678");
    EXPECT_EQ(card.pin1Attempts, 3);
    EXPECT_EQ(card.puk1Attempts, 10);
    EXPECT_TRUE(card.pin1Enabled);
}
