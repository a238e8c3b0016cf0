#include "HostDeviceFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "Platform/AtomicFile.h"
#include "Platform/FileRead.h"
#include "Platform/MarkupEscape.h"
#include "Platform/TextConv.h"

namespace host {
bool WriteLocalDeviceFile(const std::string& path, const std::vector<std::pair<int, std::string>>& devices, int current,
                          std::string& error)
{
    std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<localdevice>\r\n";
    for (const auto& device : devices) {
        std::string name = device.second;
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        text += "\t<item name=\"" + platform::MarkupEscape(name) + "\" id=\"" + platform::MarkupEscape(device.second) +
                "\" port=\"" + std::to_string(device.first) + "\">" + (device.first == current ? "1" : "0") +
                "</item>\r\n";
    }
    text += "</localdevice>\r\n";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(path).parent_path(), ec);
    // Replaced atomically, as the plug-in replaces it: a kill leaves the
    // old file or the new one, never a part.
    std::string reason;
    if (!platform::WriteFileAtomicallyUtf8(path, text, reason)) {
        error = "cannot write " + path + ": " + reason;
        return false;
    }
    return true;
}

int ReadCurrentPortFromFile(const std::string& path)
{
    // Read as the plug-in reads it: a FIFO or device in its place answers 0
    // instead of blocking or reading without end.
    std::string bytes;
    if (platform::ReadRegularFileW(platform::Utf8ToWide(path), bytes, platform::kMaxInstallFileBytes, nullptr,
                                   nullptr) != platform::FileReadStatus::kRead)
        return 0;
    // Lines are as long as the catalogue names in them: the file's own
    // limit is the only one.
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(">1</item>") == std::string::npos)
            continue;
        const size_t pos = line.find("port=\"");
        if (pos != std::string::npos)
            return atoi(line.c_str() + pos + 6);
    }
    return 0;
}

} // namespace host
