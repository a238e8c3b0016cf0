// The SIM type label, the off-line switch and the restart.
#include <cwchar>

#include "DeviceMgrHarness.h"
#include "OffLine.h"
#include "ParamNames.h"

using harness::Harness;

namespace {

// One row of the label table. The settings text goes to the Harness constructor, while the card
// type decides what the fake modem answers.
struct LabelCase {
    int cardType; // -1: no command object
    std::string runInfo;
    std::wstring label;
};

// Used by GoogleTest to describe the row when a check fails; the expected label is left out
// because EXPECT_EQ prints it anyway.
std::ostream& operator<<(std::ostream& os, const LabelCase& c)
{
    return os << "{card type " << c.cardType << ", settings \"" << c.runInfo << "\"}";
}

// Builds the test name from both inputs, so two rows with the same card type and settings would
// clash: test names have to be unique within a suite.
std::string LabelCaseName(const ::testing::TestParamInfo<LabelCase>& info)
{
    const LabelCase& c = info.param;
    const std::string card = c.cardType < 0 ? "NoCommandObject" : "Card" + testsupport::ParamName(c.cardType);
    return card + "_" + (c.runInfo.empty() ? std::string("NoSettings") : testsupport::ParamName(c.runInfo));
}

class SimTypeLabel : public ::testing::TestWithParam<LabelCase> {};

} // namespace

TEST_P(SimTypeLabel, FollowsTheCardTypeAndTheSettings)
{
    const LabelCase c = GetParam();
    Harness h(c.runInfo);
    // A negative type is never returned by the fake; it takes the command object away, so the
    // label has to come from the settings alone.
    if (c.cardType < 0)
        h.fake.commandAvailable = false;
    else
        h.fake.command.cardType = [c] { return c.cardType; };
    EXPECT_EQ(std::wstring(h.mgr->GetSimTypeLabel()), c.label);
}

// Card type 3 is the one that looks at devicetype, and only the exact text "CDMA" turns it into a
// UIM: "cdma" and "CDMA2" do not. Type 0 ignores that key. Without a command object devicetype
// decides too. The simtype and uimtype keys replace only the label of their own kind, and an empty
// uimtype leaves the default "UIM".
INSTANTIATE_TEST_SUITE_P(
    All, SimTypeLabel,
    ::testing::Values(LabelCase{0, "", L"SIM/USIM"}, LabelCase{2, "", L"SIM/USIM"}, LabelCase{1, "", L"UIM"},
                      LabelCase{3, "", L"SIM/USIM"}, LabelCase{3, "devicetype=CDMA\n", L"UIM"},
                      LabelCase{3, "devicetype=cdma\n", L"SIM/USIM"}, LabelCase{3, "devicetype=CDMA2\n", L"SIM/USIM"},
                      LabelCase{0, "devicetype=CDMA\n", L"SIM/USIM"}, LabelCase{0, "simtype=USIM card\n", L"USIM card"},
                      LabelCase{1, "simtype=USIM card\n", L"UIM"}, LabelCase{1, "uimtype=R-UIM\n", L"R-UIM"},
                      LabelCase{1, "uimtype=\n", L"UIM"}, LabelCase{-1, "", L"SIM/USIM"},
                      LabelCase{-1, "devicetype=CDMA\nuimtype=RUIM\n", L"RUIM"}),
    LabelCaseName);

// The label is returned in a buffer that the next call overwrites, so a caller that needs the old
// text must copy it first.
TEST(SimTypeLabelBuffer, SamePointerNewContent)
{
    Harness h;
    int card = 0;
    // Captured by reference, so that changing card below changes the next answer.
    h.fake.command.cardType = [&] { return card; };
    const wchar_t* first = h.mgr->GetSimTypeLabel();
    EXPECT_STREQ(first, L"SIM/USIM");
    card = 1;
    const wchar_t* second = h.mgr->GetSimTypeLabel();
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, L"UIM");
}

TEST(SimTypeLabelBuffer, LongSettingIsCutToTheBuffer)
{
    Harness h("simtype=" + std::string(400, 'x') + "\n");
    h.fake.command.cardType = [] { return 0; };
    // Of the 400 characters 259 remain, which together with the terminating null makes 260.
    const std::wstring label = h.mgr->GetSimTypeLabel();
    EXPECT_EQ(label, std::wstring(259, L'x'));
}

TEST(OffLine, TrueWithImsiDetachSendsTheDetach)
{
    Harness h("imsi_detach=Y\n");
    h.mgr->OffLine(true);
    EXPECT_TRUE(IsOffLine());
    EXPECT_EQ(h.fake.calls.Count("ImsiDetach"), 1);
    EXPECT_EQ(h.LoggedLevel("---->OffLine true"), 1);
    // IsOffLine() takes no manager, so the flag does not belong to h; switching back keeps it from
    // leaking into later tests.
    h.mgr->OffLine(false);
    EXPECT_FALSE(IsOffLine());
    EXPECT_EQ(h.fake.calls.Count("ImsiDetach"), 1) << "nothing is sent when going on-line";
    EXPECT_EQ(h.LoggedLevel("---->OffLine false"), 1);
}

TEST(OffLine, TrueWithoutSettingOnlyLogsAndSetsTheFlag)
{
    // Neither "n" nor the longer word "yes" counts as consent; the setting has to be more than
    // merely present.
    for (const char* runInfo : {"", "imsi_detach=n\n", "imsi_detach=yes\n"}) {
        Harness h(runInfo);
        h.mgr->OffLine(true);
        EXPECT_TRUE(IsOffLine());
        EXPECT_EQ(h.fake.calls.Count("ImsiDetach"), 0) << runInfo;
        EXPECT_TRUE(h.Logged("---->OffLine true"));
        h.mgr->OffLine(false);
    }
}

TEST(OffLine, WithoutCommandObject)
{
    Harness h("imsi_detach=y\n");
    // The setting asks for a detach that cannot be sent here; the flag and the log line must come
    // regardless.
    h.fake.commandAvailable = false;
    h.mgr->OffLine(true);
    EXPECT_TRUE(IsOffLine());
    EXPECT_TRUE(h.Logged("---->OffLine true"));
    h.mgr->OffLine(false);
}

TEST(RestartDevice, AnswersWhatTheModemSays)
{
    Harness h;
    EXPECT_TRUE(h.mgr->RestartDevice());
    h.fake.command.restart = [](int*) { return false; };
    EXPECT_FALSE(h.mgr->RestartDevice());
    EXPECT_EQ(h.fake.calls.Count("Restart"), 2);
    EXPECT_EQ(h.LoggedCount("RestartDevice"), 2);
    EXPECT_EQ(h.LoggedLevel("RestartDevice"), 1);
    h.fake.commandAvailable = false;
    EXPECT_FALSE(h.mgr->RestartDevice());
    // Still 2: without a command object the call fails before it reaches the modem.
    EXPECT_EQ(h.fake.calls.Count("Restart"), 2);
}
