#include <gtest/gtest.h>

#include "SimCard.h"

using namespace emudev;

namespace {

SimCardConfig PinModem()
{
    SimCardConfig config;
    config.bPinEnabled = true;
    config.strPin = "1234";
    config.strPuk = "12345678";
    return config;
}

} // namespace

TEST(SimCard, EnabledPinIsAskedAfterPowerOn)
{
    CSimCard card(PinModem());
    EXPECT_EQ(card.State(), CodeState::PinRequired);
    EXPECT_TRUE(card.Verify(0, "1234").bOk);
    EXPECT_EQ(card.State(), CodeState::Ready);
    card.PowerOn();
    EXPECT_EQ(card.State(), CodeState::PinRequired);
}

TEST(SimCard, DisabledPinIsNotAsked)
{
    SimCardConfig config = PinModem();
    config.bPinEnabled = false;
    CSimCard card(config);
    EXPECT_EQ(card.State(), CodeState::Ready);
    const CodeResult r = card.Verify(0, "1234");
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.nError, dmp::kCmeNotAllowed);
    EXPECT_EQ(card.Lock(0).nAttempts, 3); // costs nothing
}

TEST(SimCard, WrongPinCostsAnAttemptAndTheThirdAsksForThePuk)
{
    CSimCard card(PinModem());
    CodeResult r = card.Verify(0, "0000");
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.nError, dmp::kCmeWrongCode);
    EXPECT_EQ(r.nAttemptsLeft, 2);
    r = card.Verify(0, "0000");
    EXPECT_EQ(r.nAttemptsLeft, 1);
    r = card.Verify(0, "0000");
    EXPECT_EQ(r.nAttemptsLeft, 0);
    EXPECT_EQ(r.nError, dmp::kCmePukRequired);
    EXPECT_EQ(card.State(), CodeState::PukRequired);
    // Even the right PIN is refused now, without a cost.
    r = card.Verify(0, "1234");
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.nError, dmp::kCmePukRequired);
    EXPECT_EQ(r.nAttemptsLeft, 10);
}

TEST(SimCard, RightPinRestoresTheAttempts)
{
    CSimCard card(PinModem());
    card.Verify(0, "0000");
    EXPECT_TRUE(card.Verify(0, "1234").bOk);
    EXPECT_EQ(card.Lock(0).nAttempts, 3);
}

TEST(SimCard, WrongPukCostsAPukAttemptAndTheLastBlocksTheCard)
{
    SimCardConfig config = PinModem();
    config.nPinAttempts = 0;
    config.nPukAttempts = 2;
    CSimCard card(config);
    EXPECT_EQ(card.State(), CodeState::PukRequired);
    CodeResult r = card.Unblock(0, "99999999", "4321");
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.nError, dmp::kCmeWrongCode);
    EXPECT_EQ(r.nAttemptsLeft, 1);
    r = card.Unblock(0, "99999999", "4321");
    EXPECT_EQ(r.nError, dmp::kCmeSimBlocked);
    EXPECT_EQ(card.State(), CodeState::Blocked);
    r = card.Unblock(0, "12345678", "4321");
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.nError, dmp::kCmeSimBlocked);
}

TEST(SimCard, RightPukSetsTheNewPin)
{
    SimCardConfig config = PinModem();
    config.nPinAttempts = 0;
    CSimCard card(config);
    EXPECT_TRUE(card.Unblock(0, "12345678", "4321").bOk);
    EXPECT_EQ(card.State(), CodeState::Ready);
    EXPECT_EQ(card.Lock(0).nAttempts, 3);
    EXPECT_EQ(card.Lock(0).nPukAttempts, 10);
    card.PowerOn();
    EXPECT_FALSE(card.Verify(0, "1234").bOk);
    EXPECT_TRUE(card.Verify(0, "4321").bOk);
}

TEST(SimCard, UnblockIsRefusedWhileThePinStillHasAttempts)
{
    CSimCard card(PinModem());
    const CodeResult r = card.Unblock(0, "12345678", "4321");
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.nError, dmp::kCmeNotAllowed);
    EXPECT_EQ(card.Lock(0).nPukAttempts, 10);
}

TEST(SimCard, UnblockWithABadNewPinCostsNothing)
{
    SimCardConfig config = PinModem();
    config.nPinAttempts = 0;
    CSimCard card(config);
    const CodeResult r = card.Unblock(0, "12345678", "12");
    EXPECT_EQ(r.nError, dmp::kCmeBadNewCode);
    EXPECT_EQ(card.Lock(0).nPukAttempts, 10);
}

TEST(SimCard, ChangeNeedsTheOldPinAndAnEnabledPin)
{
    CSimCard card(PinModem());
    EXPECT_EQ(card.Change(0, "1234", "5678").nError, dmp::kCmePinRequired); // not entered yet
    ASSERT_TRUE(card.Verify(0, "1234").bOk);
    CodeResult r = card.Change(0, "0000", "5678");
    EXPECT_EQ(r.nError, dmp::kCmeWrongCode);
    EXPECT_EQ(r.nAttemptsLeft, 2);
    EXPECT_TRUE(card.Change(0, "1234", "5678").bOk);
    card.PowerOn();
    EXPECT_TRUE(card.Verify(0, "5678").bOk);
}

TEST(SimCard, EnableAndDisableChangeWhetherThePinIsAsked)
{
    SimCardConfig config = PinModem();
    config.bPinEnabled = false;
    CSimCard card(config);
    EXPECT_EQ(card.Change(0, "1234", "5678").nError, dmp::kCmeNotAllowed); // a disabled PIN is not changed
    EXPECT_FALSE(card.SetPinEnabled("0000", true).bOk);
    EXPECT_EQ(card.Lock(0).nAttempts, 2);
    EXPECT_TRUE(card.SetPinEnabled("1234", true).bOk);
    EXPECT_TRUE(card.IsPinEnabled());
    card.PowerOn();
    EXPECT_EQ(card.State(), CodeState::PinRequired);
    ASSERT_TRUE(card.Verify(0, "1234").bOk);
    EXPECT_TRUE(card.SetPinEnabled("1234", false).bOk);
    card.PowerOn();
    EXPECT_EQ(card.State(), CodeState::Ready);
}

TEST(SimCard, ThirdWrongPinOnDisableAsksForThePuk)
{
    SimCardConfig config = PinModem();
    config.bPinEnabled = false;
    CSimCard card(config);
    card.SetPinEnabled("0000", false);
    card.SetPinEnabled("0000", false);
    const CodeResult r = card.SetPinEnabled("0000", false);
    EXPECT_EQ(r.nError, dmp::kCmePukRequired);
    EXPECT_EQ(card.State(), CodeState::PukRequired);
}

// A wrong PIN2 leaves the PIN's three attempts alone, and PIN2 can be verified while the PIN is
// still not entered.
TEST(SimCard, Pin2HasItsOwnAttempts)
{
    CSimCard card(PinModem());
    EXPECT_FALSE(card.Verify(1, "0000").bOk);
    EXPECT_EQ(card.Lock(1).nAttempts, 2);
    EXPECT_EQ(card.Lock(0).nAttempts, 3);
    EXPECT_TRUE(card.Verify(1, "5678").bOk);
}

TEST(SimCard, NoCardRefusesEverything)
{
    SimCardConfig config = PinModem();
    config.nSimStatus = dmp::kSimStatusAbsent;
    CSimCard card(config);
    EXPECT_FALSE(card.IsPresent());
    EXPECT_EQ(card.Status(), dmp::kSimStatusAbsent);
    EXPECT_EQ(card.Verify(0, "1234").nError, dmp::kCmeNoSim);
    EXPECT_EQ(card.Unblock(0, "12345678", "1234").nError, dmp::kCmeNoSim);
    EXPECT_EQ(card.Change(0, "1234", "1111").nError, dmp::kCmeNoSim);
    EXPECT_EQ(card.SetPinEnabled("1234", false).nError, dmp::kCmeNoSim);
    card.Insert();
    EXPECT_EQ(card.Status(), dmp::kSimStatusPresent);
}

TEST(SimCard, UnknownKindIsRefused)
{
    CSimCard card(PinModem());
    EXPECT_EQ(card.Verify(2, "1234").nError, dmp::kCmeBadParameters);
    EXPECT_EQ(card.Unblock(7, "12345678", "1234").nError, dmp::kCmeBadParameters);
    EXPECT_EQ(card.Change(9, "1234", "1111").nError, dmp::kCmeBadParameters);
}
