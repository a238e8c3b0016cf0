#include "MultiDevInfoMgr.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "DeviceInfo.h"
#include "InstallFiles.h"
#include "MarkupSTL.h"
#include "OffLine.h"
#include "Platform/AtomicFile.h"
#include "Platform/MarkupEscape.h"
#include "ProductCatalog.h"

namespace {

// One item of the file while it is compared with a device list.
struct LOCAL_DEVICE_ITEM {
    std::string name;
    std::string id;
    std::string port;
    bool current = false;
};

const char* const kRoot = "localdevice";
const char* const kItem = "item";

// Loads the file and steps into its "localdevice" element. A file that is
// there but cannot be used is logged.
bool OpenFile(CMarkupSTL& xml, const char* reader)
{
    const std::string path = CMultiDevInfoMgr::LocalDeviceFilePath();
    if (path.empty())
        return false;
    platform::FileReadStatus status = platform::FileReadStatus::kMissing;
    const bool loaded = xml.Load(path, &status);
    ReportUnreadableFile(reader, path, status);
    return loaded && xml.IsWellFormed() && xml.FindElem(kRoot) && xml.IntoElem();
}

// Replaces the file with the text, atomically; a failure is logged and the
// old file stays.
bool WriteFile(const char* writer, const std::string& text)
{
    const std::string path = CMultiDevInfoMgr::LocalDeviceFilePath();
    if (path.empty())
        return false;
    std::string reason;
    if (platform::WriteFileAtomically(path, text, reason))
        return true;
    ReportFailedWrite(writer, path, reason);
    return false;
}

// Moves to the first item whose text is exactly "1".
bool FindCurrentItem(CMarkupSTL& xml)
{
    while (xml.FindElem(kItem))
        if (xml.GetData() == "1")
            return true;
    return false;
}

// Attribute values are escaped, so that an id or a catalogue name with
// markup characters cannot change the structure of the file.
std::string ItemLine(const std::string& name, const std::string& id, int port, bool current)
{
    return "\t<item name=\"" + platform::MarkupEscape(name) + "\" id=\"" + platform::MarkupEscape(id) + "\" port=\"" +
           std::to_string(port) + "\">" + (current ? "1" : "0") + "</item>\r\n";
}

} // namespace

std::string CMultiDevInfoMgr::LocalDeviceFilePath()
{
    return InstallFilePath({"userdata", "localdeviceinfo.xml"});
}

bool CMultiDevInfoMgr::SaveLocalDeviceInfo(IDeviceInfo* deviceInfo, std::string deviceName, int port)
{
    try {
        if (IsOffLine())
            return true;
        if (!deviceInfo)
            return false;
        const std::string lowerName = ToLower(deviceName);
        std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<localdevice>\r\n";
        if (deviceInfo->MoveFirst()) {
            do {
                const char* raw = deviceInfo->GetDeviceId();
                const std::string id = raw ? raw : "";
                const int entryPort = deviceInfo->GetPort();
                const bool current = ToLower(id) == lowerName && entryPort == port;
                // Lines are built whole, whatever their length.
                text += ItemLine(GetProductNameWithVoice(id), id, entryPort, current);
            } while (deviceInfo->MoveNext());
        }
        text += "</localdevice>\r\n";
        CMarkupSTL xml(CMarkupSTL::kReadOnly);
        if (!xml.SetDoc(text))
            return false;
        return WriteFile("SaveLocalDeviceInfo", text);
    } catch (...) {
        return false;
    }
}

bool CMultiDevInfoMgr::IsDeviceChoiceNeeded(IDeviceInfo* deviceInfo)
{
    if (!deviceInfo || deviceInfo->GetCount() < 2)
        return false;
    CMarkupSTL xml(CMarkupSTL::kReadOnly);
    if (!OpenFile(xml, "IsDeviceChoiceNeeded"))
        return true;
    std::vector<LOCAL_DEVICE_ITEM> items;
    while (xml.FindElem(kItem)) {
        LOCAL_DEVICE_ITEM item;
        item.name = xml.GetAttrib("name");
        item.id = xml.GetAttrib("id");
        item.port = xml.GetAttrib("port");
        item.current = xml.GetData() == "1";
        items.push_back(item);
    }
    if (static_cast<size_t>(deviceInfo->GetCount()) != items.size())
        return true;
    if (deviceInfo->MoveFirst()) {
        do {
            const char* raw = deviceInfo->GetDeviceId();
            const std::string id = raw ? raw : "";
            const std::string port = std::to_string(deviceInfo->GetPort());
            bool found = false;
            for (const LOCAL_DEVICE_ITEM& item : items)
                if (item.id == id && item.port == port) {
                    found = true;
                    break;
                }
            if (!found)
                return true;
        } while (deviceInfo->MoveNext());
    }
    for (const LOCAL_DEVICE_ITEM& item : items)
        if (item.current)
            return false;
    return true;
}

std::string CMultiDevInfoMgr::ReadCurrentDeviceName()
{
    CMarkupSTL xml(CMarkupSTL::kReadOnly);
    if (!OpenFile(xml, "ReadCurrentDeviceName") || !FindCurrentItem(xml))
        return std::string();
    return ToLower(xml.GetAttrib("id"));
}

int CMultiDevInfoMgr::ReadCurrentDevicePort()
{
    CMarkupSTL xml(CMarkupSTL::kReadOnly);
    if (!OpenFile(xml, "ReadCurrentDevicePort") || !FindCurrentItem(xml))
        return -1;
    return std::atoi(xml.GetAttrib("port").c_str());
}

bool CMultiDevInfoMgr::MarkCurrentDevice(std::string deviceName, int port)
{
    CMarkupSTL xml;
    if (!OpenFile(xml, "MarkCurrentDevice"))
        return false;
    bool matched = false;
    while (xml.FindElem(kItem)) {
        const bool match = xml.GetAttrib("id") == deviceName && std::atoi(xml.GetAttrib("port").c_str()) == port;
        matched = matched || match;
        xml.SetData(match ? "1" : "0");
    }
    if (!matched) {
        xml.ResetMainPos();
        while (xml.FindElem(kItem)) {
            if (xml.GetAttrib("id") == deviceName) {
                xml.SetAttrib("port", port);
                xml.SetData("1");
                break;
            }
        }
    }
    return WriteFile("MarkCurrentDevice", xml.GetDoc());
}
