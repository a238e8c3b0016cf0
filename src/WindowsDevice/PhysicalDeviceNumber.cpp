// The physical device behind a device instance: the functions of one
// composite USB device share a key, numbered in order of first appearance.
#include <climits>
#include <mutex>
#include <string>
#include <unordered_map>

#include "DeviceLookup.h"
#include "DeviceLookupTestHooks.h"
#include "Platform/TextConv.h"
#include "Settings.h"

namespace {

// The physical-device keys seen so far; a key's number is its position in
// the order of first appearance, counted from 1. Kept as key -> number, so a
// device search over many instances stays linear. Process-wide: the keys
// outlive any one device manager and are never reset (except by tests).
struct PhysicalDeviceKeys {
    std::mutex mutex;
    std::unordered_map<std::string, int> numbers;
};

PhysicalDeviceKeys& Keys()
{
    static PhysicalDeviceKeys keys;
    return keys;
}

} // namespace

void ResetPhysicalDeviceNumbersForTest()
{
    PhysicalDeviceKeys& keys = Keys();
    std::lock_guard<std::mutex> lock(keys.mutex);
    keys.numbers.clear();
}

int GetPhysicalDeviceNumber(const wchar_t* instanceId)
{
    if (!instanceId)
        return 0;
    // The functions of one composite USB device share the part of the last
    // component before its last "&": "USB\VID_x&PID_y&MI_00\6&2a3b&0&0000".
    const std::string id = ToNarrow(instanceId, platform::kCodePageAnsi);
    const size_t slash = id.rfind('\\');
    const size_t amp = id.rfind('&');
    if (slash == std::string::npos || amp == std::string::npos || amp <= slash + 1)
        return 0;
    const std::string key = id.substr(slash + 1, amp - slash - 1);

    PhysicalDeviceKeys& keys = Keys();
    std::lock_guard<std::mutex> lock(keys.mutex);
    auto it = keys.numbers.find(key);
    if (it != keys.numbers.end())
        return it->second;
    if (keys.numbers.size() >= static_cast<size_t>(INT_MAX))
        return 0; // no number left to give
    const int number = static_cast<int>(keys.numbers.size()) + 1;
    keys.numbers.emplace(key, number);
    return number;
}
