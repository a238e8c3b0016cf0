// Which modems that the daemon no longer lists stay listed: only one that
// the daemon probes again after answering that the PUK is asked, for as long
// as a re-probe takes, and never once its port has gone. The clock is the
// test's own (times are passed in); the file system is a set of paths.
#include <gtest/gtest.h>

#include <set>

#include "MmReprobeBridge.h"

using namespace mmdev;

namespace {

constexpr const char* kKey = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3";
constexpr const char* kNode = "/dev/ttyUSB2";

ModemSnapshot UsbModem()
{
    ModemSnapshot modem;
    modem.strDevice = kKey;
    modem.strPrimaryPort = "ttyUSB2";
    return modem;
}

struct Bridge {
    std::set<std::string> setThere{kKey, kNode};
    CReprobeBridge bridge{ReprobeLimits{5000, 8000},
                          [this](const std::string& path) { return setThere.count(path) != 0; }};
};

} // namespace

TEST(MmReprobeBridge, PortPathsAreTheNodeAndTheDevice)
{
    EXPECT_EQ(PortPathsOf(UsbModem()), (std::vector<std::string>{"/dev/ttyUSB2", kKey}));
    ModemSnapshot pty;
    pty.strDevice = "/dev/pts/4";
    pty.strPrimaryPort = "../../../tmp/ports/1-4:1.0";
    EXPECT_EQ(PortPathsOf(pty), (std::vector<std::string>{"/dev/../../../tmp/ports/1-4:1.0", "/dev/pts/4"}));
    ModemSnapshot same;
    same.strDevice = "/dev/cdc-wdm0";
    same.strPrimaryPort = "/dev/cdc-wdm0";
    EXPECT_EQ(PortPathsOf(same), (std::vector<std::string>{"/dev/cdc-wdm0"}));
    EXPECT_TRUE(PortPathsOf(ModemSnapshot{}).empty());
}

// A modem that goes after each kind of answer, at a time after it, with its
// port there or not and the daemon there or not.
TEST(MmReprobeBridge, KeptOnlyForAReprobeAfterThePukIsAsked)
{
    struct Case {
        const char* name;
        bool reprobes;    // the daemon answered "the PUK is asked"
        int goneAfterMs;  // from the answer to the modem going
        int askedAfterMs; // from the modem going to the question
        bool portThere;
        bool daemon;
        bool kept;
    };
    const Case cases[] = {
        {"re-probe", true, 100, 0, true, true, true},
        {"re-probe, late in the bridge", true, 100, 8000, true, true, true},
        {"re-probe taking too long", true, 100, 8001, true, true, false},
        {"gone long after the answer", true, 5001, 0, true, true, false},
        {"port gone", true, 100, 0, false, true, false},
        {"daemon gone", true, 100, 0, true, false, false},
        {"PIN accepted", false, 100, 0, true, true, false},
    };
    for (const Case& c : cases) {
        Bridge b;
        b.bridge.Begin(kKey, UsbModem(), 1000);
        b.bridge.End(kKey, c.reprobes, 1200);
        b.bridge.Seen(kKey, 1300); // still listed right after the answer
        if (!c.portThere)
            b.setThere.erase(kNode);
        const int64_t gone = 1200 + c.goneAfterMs;
        bool kept = b.bridge.Keep(kKey, gone, c.daemon);
        if (kept && c.askedAfterMs > 0)
            kept = b.bridge.Keep(kKey, gone + c.askedAfterMs, c.daemon);
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(b.bridge.Bridging(kKey), c.kept) << c.name;
    }
}

TEST(MmReprobeBridge, GoneWhileTheAnswerIsAwaitedWaitsForIt)
{
    Bridge b;
    b.bridge.Begin(kKey, UsbModem(), 1000);
    EXPECT_TRUE(b.bridge.Keep(kKey, 1100, true)); // dropped before the answer came
    EXPECT_TRUE(b.bridge.Bridging(kKey));
    b.bridge.End(kKey, true, 1150);
    EXPECT_TRUE(b.bridge.Keep(kKey, 1200, true));
    EXPECT_EQ(b.bridge.EndsAt(kKey), 1100 + 8000);

    // Another answer ends it: the modem is removed.
    b.bridge.Begin(kKey, UsbModem(), 20000);
    EXPECT_TRUE(b.bridge.Keep(kKey, 20100, true));
    b.bridge.End(kKey, false, 20150);
    EXPECT_FALSE(b.bridge.Keep(kKey, 20200, true));
    EXPECT_FALSE(b.bridge.Armed(kKey));
    EXPECT_EQ(b.bridge.EndsAt(kKey), 0);
}

TEST(MmReprobeBridge, UnpluggedDuringTheBridgeEndsItForGood)
{
    Bridge b;
    b.bridge.Begin(kKey, UsbModem(), 1000);
    b.bridge.End(kKey, true, 1100);
    EXPECT_TRUE(b.bridge.Keep(kKey, 1200, true));
    b.setThere.erase(kKey); // the USB device went
    EXPECT_FALSE(b.bridge.Keep(kKey, 1400, true));
    b.setThere.insert(kKey); // and is plugged in again
    EXPECT_FALSE(b.bridge.Keep(kKey, 1600, true));
    EXPECT_FALSE(b.bridge.Bridging(kKey));
}

TEST(MmReprobeBridge, BackAfterTheReprobeEndsTheBridge)
{
    Bridge b;
    b.bridge.Begin(kKey, UsbModem(), 1000);
    b.bridge.End(kKey, true, 1100);
    EXPECT_TRUE(b.bridge.Keep(kKey, 1200, true));
    b.bridge.Seen(kKey, 3000);
    EXPECT_FALSE(b.bridge.Armed(kKey));
    // Going again later is a removal.
    EXPECT_FALSE(b.bridge.Keep(kKey, 4000, true));
}

TEST(MmReprobeBridge, PathsNotShownAtTheAnswerTellNothing)
{
    // A namespace without the modem's nodes: only time and the daemon decide.
    Bridge b;
    b.setThere.clear();
    b.bridge.Begin(kKey, UsbModem(), 1000);
    b.bridge.End(kKey, true, 1100);
    EXPECT_TRUE(b.bridge.Keep(kKey, 1200, true));
    EXPECT_FALSE(b.bridge.Keep(kKey, 1200 + 8001, true));
}

// After "the PUK is asked" a code must wait for the modem the daemon brings
// back: from the answer until the modem is back, or until the daemon has kept
// it past the time it drops one in; not while the answer is awaited, and not
// after any other answer.
TEST(MmReprobeBridge, ACodeWaitsFromThePukAnswerUntilTheModemSettles)
{
    Bridge back;
    back.bridge.Begin(kKey, UsbModem(), 1000);
    EXPECT_FALSE(back.bridge.AwaitingReprobe(kKey)); // the operation itself is under way
    back.bridge.End(kKey, true, 1100);
    back.bridge.Seen(kKey, 1200); // the old object, not yet dropped
    EXPECT_TRUE(back.bridge.AwaitingReprobe(kKey));
    EXPECT_TRUE(back.bridge.Keep(kKey, 1500, true)); // dropped
    EXPECT_TRUE(back.bridge.AwaitingReprobe(kKey));
    back.bridge.Seen(kKey, 3500); // back
    EXPECT_FALSE(back.bridge.AwaitingReprobe(kKey));

    Bridge never;
    never.bridge.Begin(kKey, UsbModem(), 1000);
    never.bridge.End(kKey, true, 1100);
    never.bridge.Seen(kKey, 1100 + 5000);
    EXPECT_TRUE(never.bridge.AwaitingReprobe(kKey));
    never.bridge.Seen(kKey, 1100 + 5001); // never dropped: it stays as it is
    EXPECT_FALSE(never.bridge.AwaitingReprobe(kKey));

    // Dropped and back between two looks: the new object tells it.
    Bridge quick;
    ModemSnapshot modem = UsbModem();
    modem.strPath = "/org/freedesktop/ModemManager1/Modem/0";
    quick.bridge.Begin(kKey, modem, 1000);
    quick.bridge.End(kKey, true, 1100);
    quick.bridge.Seen(kKey, 1200, "/org/freedesktop/ModemManager1/Modem/0");
    EXPECT_TRUE(quick.bridge.AwaitingReprobe(kKey));
    quick.bridge.Seen(kKey, 1300, "/org/freedesktop/ModemManager1/Modem/1");
    EXPECT_FALSE(quick.bridge.AwaitingReprobe(kKey));

    Bridge accepted;
    accepted.bridge.Begin(kKey, UsbModem(), 1000);
    accepted.bridge.End(kKey, false, 1100);
    EXPECT_FALSE(accepted.bridge.AwaitingReprobe(kKey));
}

// The module's own limits: the daemon drops the modem within 5 s of its
// answer, and a re-probe on a loaded machine has been seen to take over 20 s.
TEST(MmReprobeBridge, DefaultLimitsCoverASlowReprobe)
{
    const ReprobeLimits limits;
    EXPECT_EQ(limits.nArmMs, 5000);
    EXPECT_EQ(limits.nBridgeMs, 30000);
}
