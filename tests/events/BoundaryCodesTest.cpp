// The event and notice numbers that subscribers outside the plug-in receive,
// against the values the host and the detection module are built with.
#include <gtest/gtest.h>

#include "DeviceMgrImpl.h"

namespace {

// One constant with its literal number; the name is only for the failure message.
struct Code {
    const char* name;
    int value;
    int expected;
};

} // namespace

// The numbers are written out and not taken from the header, so renumbering a constant fails here
// before subscribers get a notice they read as another.
TEST(BoundaryCodes, InitialisationNotices)
{
    const Code codes[] = {
        {"phase begin", NOTIFY_PHASE_BEGIN, 0},
        {"no SIM", NOTIFY_NO_SIM, 2},
        {"no UIM", NOTIFY_NO_UIM, 6},
        {"SIM not ready", NOTIFY_SIM_NOT_READY, 9},
        {"device list", NOTIFY_DEVICE_LIST, 12},
        {"input PIN", NOTIFY_INPUT_PIN, 13},
        {"no code needed", NOTIFY_NO_CODE_NEEDED, 14},
        {"code still asked", NOTIFY_CODE_STILL_ASKED, 15},
        {"phase end", NOTIFY_PHASE_END, 16},
        {"device gone", NOTIFY_DEVICE_GONE, 18},
        {"SIM locked", NOTIFY_SIM_LOCKED, 19},
    };
    // EXPECT and not ASSERT, so one run names every constant that differs.
    for (const Code& c : codes)
        EXPECT_EQ(c.value, c.expected) << c.name;
}

// The detector's tests record the device list as 20107 and the SIM state as 20507, with 255 for no
// SIM; the same numbers are held here.
TEST(BoundaryCodes, DeviceEventsAndSimState)
{
    const Code codes[] = {
        {"device arrived", EVT_DEVICE_ARRIVED, 20101},
        {"device rejected", EVT_DEVICE_REJECT, 20102},
        {"device switched", EVT_DEVICE_SWITCH, 20105},
        {"device rejected (third kind)", EVT_DEVICE_REJECT_3, 20106},
        {"device list", EVT_DEVICE_LIST, 20107},
        {"SIM state", EVT_SIM_STATE, 20507},
        {"initialisation complete", EVT_INIT_COMPLETE, 20509},
        {"device rejected (second kind)", EVT_DEVICE_REJECT_2, 20510},
        {"SIM state: no SIM", SIM_STATE_NONE, 255},
    };
    for (const Code& c : codes)
        EXPECT_EQ(c.value, c.expected) << c.name;
}
