// The Windows port source's reading of instance ids and port names.
#include <gtest/gtest.h>

#include <string>

#include "UsbInstanceId.h"

namespace {

// Ids are split at the backslashes into bus, device and instance, and the parser must name the USB
// device a function sits on, so that functions of one modem can be grouped.
TEST(UsbInstanceId, FunctionsBelongToTheirUsbDevice)
{
    struct Case {
        const char* id;
        bool ok;
        const char* usbPath;
        int interfaceNumber;
    };
    // With an MI_ field the instance loses its last &-part: 6&2C5C8A2B&0&0002 becomes
    // 6&2C5C8A2B&0, the same for every function of that device. Without one, 5&1F&0&3 stays whole
    // and the interface is 0. The field is two hexadecimal digits, so mi_0a gives 10, and paths
    // come back in upper case.
    const Case cases[] = {
        {"USB\\VID_12D1&PID_1506&MI_02\\6&2C5C8A2B&0&0002", true, "USB\\VID_12D1&PID_1506\\6&2C5C8A2B&0", 2},
        {"usb\\vid_12d1&pid_1506&mi_0a\\6&2c5c8a2b&0&000a", true, "USB\\VID_12D1&PID_1506\\6&2C5C8A2B&0", 10},
        {"USB\\VID_1234&PID_0001\\5&1F&0&3", true, "USB\\VID_1234&PID_0001\\5&1F&0&3", 0},
        {"USB\\VID_1234&PID_0001\\SERIAL01", true, "USB\\VID_1234&PID_0001\\SERIAL01", 0},
        {"ACPI\\PNP0501\\1", false, "", 0},                   // a board's own port
        {"ROOT\\PORTS\\0000", false, "", 0},                  // made up by software
        {"USB\\VID_1234&PID_0001", false, "", 0},             // no instance part
        {"USB\\VID_1234&PID_5678&MI_02\\0002", false, "", 0}, // a function with no shared part
        {"USB\\VID_1234&PID_5678&MI_2\\6&1&0&2", false, "", 0},
        {"USB\\VID_1234&PID_5678&MI_XY\\6&1&0&2", false, "", 0},
        {"USB\\VID_1234&MI_00&MI_01\\6&1&0&1", false, "", 0},
        {"USB\\MI_00\\6&1&0&0", false, "", 0},
        {"USB\\VID_1234 PID\\1", false, "", 0},
        {"USB\\\\1", false, "", 0},
        {"USB\\A\\B\\C", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        // Neither start value is an expected result, so an accepted id whose outputs were left
        // unset fails below.
        std::string usbPath = "unchanged";
        int interfaceNumber = -7;
        EXPECT_EQ(atdev::ParseUsbInstanceId(c.id, usbPath, interfaceNumber), c.ok) << c.id;
        if (!c.ok)
            continue;
        EXPECT_EQ(usbPath, c.usbPath) << c.id;
        EXPECT_EQ(interfaceNumber, c.interfaceNumber) << c.id;
    }
    std::string usbPath;
    int interfaceNumber = 0;
    // The explicit length keeps the zero byte inside the id; built from the bare literal, the
    // string would end after USB\VID_1.
    EXPECT_FALSE(atdev::ParseUsbInstanceId(std::string("USB\\VID_1\0\\1", 12), usbPath, interfaceNumber));
}

TEST(UsbInstanceId, WholeDevicesAreTold)
{
    EXPECT_TRUE(atdev::IsUsbDeviceId("USB\\VID_12D1&PID_1506\\6&2C5C8A2B&0"));
    EXPECT_TRUE(atdev::IsUsbDeviceId("USB\\VID_12D1&PID_1506\\SERIAL"));
    EXPECT_TRUE(atdev::IsUsbDeviceId("usb\\vid_12d1&pid_1506\\serial")); // ids ignore case
    // A function of the device accepted above: the MI_ field alone makes the difference.
    EXPECT_FALSE(atdev::IsUsbDeviceId("USB\\VID_12D1&PID_1506&MI_02\\6&2C5C8A2B&0&0002"));
    EXPECT_FALSE(atdev::IsUsbDeviceId("PCI\\VEN_8086&DEV_1E31\\3&11583659&0&A0"));
    EXPECT_FALSE(atdev::IsUsbDeviceId(""));
}

TEST(UsbInstanceId, ComPortNames)
{
    struct Case {
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {"COM5", "COM5"}, {"com12", "COM12"},  {"COM256", "COM256"}, {"COM1", "COM1"}, {"COM0", ""}, {"COM257", ""},
        {"COM05", ""},    {"COM", ""},         {"COM5 ", ""},        {"LPT1", ""},     {"COMX", ""}, {"COM1000", ""},
        {"", ""},         {"\\\\.\\COM5", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(atdev::ComPortName(c.text), c.name) << c.text;
}

} // namespace
