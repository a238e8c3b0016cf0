/*
 * Turns a device instance id into a USB device path and an interface number, and brings COM port
 * names to one form, by string work alone. ParseUsbInstanceId raises the id to upper case, splits
 * it at backslashes and lets InterfaceOf decide between a whole device and one function of a
 * composite device. IsUsbDeviceId repeats that parse and compares the path with its input. Nothing
 * is kept between calls.
 */
#include "UsbInstanceId.h"

#include <vector>

namespace atdev {
namespace {

std::string Upper(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// Empty parts are kept, so there is one part more than there are separators and callers can refuse
// an empty field.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

bool IsPrintableAscii(const std::string& text)
{
    for (unsigned char c : text) {
        if (c <= 0x20 || c > 0x7E)
            return false;
    }
    return !text.empty();
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "VID_12D1&PID_1506&MI_02": the interface number of its MI_ part, -1 when
// it has none, -2 when that part is malformed; hardwareId keeps the rest.
int InterfaceOf(const std::string& deviceId, std::string& hardwareId)
{
    int number = -1;
    hardwareId.clear();
    for (const std::string& part : Split(deviceId, '&')) {
        if (part.compare(0, 3, "MI_") != 0) {
            hardwareId += (hardwareId.empty() ? "" : "&") + part;
            continue;
        }
        // Exactly two hex digits and no second MI_ part: "MI_0A" gives 0 * 16 + 10 = 10.
        if (number != -1 || part.size() != 5 || HexDigit(part[3]) < 0 || HexDigit(part[4]) < 0)
            return -2;
        number = HexDigit(part[3]) * 16 + HexDigit(part[4]);
    }
    return hardwareId.empty() ? -2 : number;
}

} // namespace

bool ParseUsbInstanceId(const std::string& instanceId, std::string& usbPath, int& interfaceNumber)
{
    if (!IsPrintableAscii(instanceId))
        return false;
    const std::vector<std::string> parts = Split(Upper(instanceId), '\\');
    if (parts.size() != 3 || parts[0] != "USB" || parts[1].empty() || parts[2].empty())
        return false;
    std::string hardwareId;
    const int number = InterfaceOf(parts[1], hardwareId);
    if (number == -2)
        return false;
    // The path is the whole id in upper case here, which is what IsUsbDeviceId tests for.
    if (number == -1) {
        usbPath = parts[0] + "\\" + parts[1] + "\\" + parts[2];
        interfaceNumber = 0;
        return true;
    }
    // The last part of a function's instance is its interface; the rest is
    // what the functions of one device share.
    const size_t last = parts[2].rfind('&');
    // "6&2C5C8A2B&0&0002" is cut to "6&2C5C8A2B&0"; without an '&' past the first character
    // nothing would be left to name the device.
    if (last == std::string::npos || last == 0)
        return false;
    usbPath = parts[0] + "\\" + hardwareId + "\\" + parts[2].substr(0, last);
    interfaceNumber = number;
    return true;
}

bool IsUsbDeviceId(const std::string& id)
{
    std::string usbPath;
    int interfaceNumber = 0;
    return ParseUsbInstanceId(id, usbPath, interfaceNumber) && usbPath == Upper(id);
}

std::string ComPortName(const std::string& text)
{
    const std::string upper = Upper(text);
    // Four to six characters leave one to three digits, so the number cannot overflow; "COM05" is
    // refused, which keeps one spelling per port.
    if (upper.size() < 4 || upper.size() > 6 || upper.compare(0, 3, "COM") != 0 || upper[3] == '0')
        return std::string();
    int number = 0;
    for (size_t i = 3; i < upper.size(); ++i) {
        if (upper[i] < '0' || upper[i] > '9')
            return std::string();
        number = number * 10 + (upper[i] - '0');
    }
    return number >= 1 && number <= 256 ? upper : std::string();
}

} // namespace atdev
