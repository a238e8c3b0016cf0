/*
 * Constructs and destroys the device manager over a fake detection module, expecting one
 * SetEventSink call and then one release.
 */
#include <gtest/gtest.h>

#include "DeviceMgrImpl.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"

using namespace testsupport;

TEST(Smoke, DeviceManagerLoadsTheDetectionModule)
{
    FakeDetectDev fake;
    SetFakeDetectDev(&fake);
    FakeInstallDir dir;
    {
        CDeviceMgrImpl mgr;
        EXPECT_EQ(fake.calls.Count("SetEventSink"), 1);
    }
    EXPECT_EQ(fake.releases.load(), 1);
    SetFakeDetectDev(nullptr);
}
