// The two versions of each file that the kill test's helper writes in turn,
// and the bytes each must give on the disk.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace filetest {

// Pairs the data a writer is given for version 0 or 1 with the exact file text that must result.
// The version number picks by parity, so a counter that starts at 0 can be passed as it is. Inputs
// and expected texts are written out separately: a device, port or current entry changed in one
// has to be changed in the other too.
struct DeviceVersion {
    std::vector<std::pair<std::string, int>> devices; // device id, port
    std::string current;
    int currentPort;
};

inline const DeviceVersion& LocalFileVersion(int version)
{
    static const DeviceVersion kVersions[2] = {
        {{{"ACME K300", 3}}, "acme k300", 3},
        {{{"ACME K300", 3}, {"Quuxcom R20 Extended Edition", 5}, {"ACME Z9", 12}}, "ACME Z9", 12},
    };
    // The version must not be negative: % keeps the sign, so -1 would give index -1.
    return kVersions[version % 2];
}

struct RememberedDevices {
    std::vector<std::pair<int, std::string>> devices; // port, device id
    int currentPort;
};

inline const RememberedDevices& RememberedVersion(int version)
{
    static const RememberedDevices kVersions[2] = {
        {{{3, "ACME K300"}}, 3},
        {{{3, "ACME K300"}, {5, "Quuxcom R20 Extended Edition"}, {12, "ACME Z9"}}, 12},
    };
    return kVersions[version % 2];
}

inline std::string SettingsVersion(int version)
{
    return version % 2 == 0 ? "ACME K300" : "Quuxcom R20 Extended Edition with a much longer name";
}

// The file texts, as the formats fix them.
inline std::string DeviceFileText(const std::vector<std::pair<std::string, int>>& devices, int currentIndex)
{
    std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<localdevice>\r\n";
    for (size_t i = 0; i < devices.size(); ++i) {
        std::string lower = devices[i].first;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        // Port 3 at index 0 with currentIndex 0 gives content 1; items at other indexes get 0.
        text += "\t<item name=\"" + lower + "\" id=\"" + devices[i].first + "\" port=\"" +
                std::to_string(devices[i].second) + "\">" + (static_cast<int>(i) == currentIndex ? "1" : "0") +
                "</item>\r\n";
    }
    return text + "</localdevice>\r\n";
}

inline std::string ExpectedLocalFile(int version)
{
    // Index 2 is ACME Z9 on port 12, the current device of version 1 in both tables above.
    return version % 2 == 0
               ? DeviceFileText({{"ACME K300", 3}}, 0)
               : DeviceFileText({{"ACME K300", 3}, {"Quuxcom R20 Extended Edition", 5}, {"ACME Z9", 12}}, 2);
}

inline std::string ExpectedSettingsFile(int version)
{
    return "# Settings of the device manager host\n[system]\ndevicename=" + SettingsVersion(version) + "\n";
}

} // namespace filetest
