#include "Settings.h"

#include <mutex>
#include <vector>

#include "HostServices.h"
#include "Platform/ExePath.h"
#include "Platform/Profile.h"
#include "Platform/TextConv.h"
#include "SettingsTestHooks.h"

namespace {
std::mutex g_exeDirMutex;
std::wstring g_exeDir;
} // namespace

std::wstring GetExeDirectory()
{
    try {
        {
            std::lock_guard<std::mutex> lock(g_exeDirMutex);
            if (!g_exeDir.empty())
                return g_exeDir;
        }
        const std::wstring file = platform::GetExecutableFileName(platform::kMaxPath);
        if (file.empty())
            return std::wstring();
        const size_t slash = file.find_last_of(platform::kPathSeparator);
        if (slash == std::wstring::npos)
            return std::wstring();
        std::lock_guard<std::mutex> lock(g_exeDirMutex);
        g_exeDir = file.substr(0, slash + 1);
        return g_exeDir;
    } catch (...) {
        return std::wstring();
    }
}

void ResetExeDirectoryCacheForTest()
{
    std::lock_guard<std::mutex> lock(g_exeDirMutex);
    g_exeDir.clear();
}

std::wstring ReadIniString(const std::wstring& section, const std::wstring& key, const std::wstring& fileName)
{
    if (section.empty() || key.empty())
        return std::wstring();
    try {
        const std::wstring path = GetExeDirectory() + fileName;
        platform::FileReadStatus status = platform::FileReadStatus::kRead;
        std::wstring value = platform::ReadProfileString(section, key, L"", path, 260, &status);
        if (status != platform::FileReadStatus::kRead && status != platform::FileReadStatus::kMissing)
            LogMessage(GetModuleHost(), 1, kLogFileSettings, __LINE__,
                       "ReadIniString: " + ToNarrow(path, platform::kCodePageAnsi) + ": " +
                           platform::FileReadStatusText(status) + ", not read");
        return value;
    } catch (...) {
        return std::wstring();
    }
}

std::string ToNarrow(const std::wstring& text, unsigned codePage)
{
    try {
        const int needed = platform::WideToMultiByte(codePage, text.c_str(), -1, nullptr, 0);
        if (needed <= 0)
            return std::string();
        std::vector<char> buffer(static_cast<size_t>(needed), '\0');
        if (platform::WideToMultiByte(codePage, text.c_str(), -1, buffer.data(), needed) == 0)
            return std::string();
        return std::string(buffer.data());
    } catch (...) {
        return std::string();
    }
}

std::wstring ReadCustomize(const wchar_t* key)
{
    return ReadIniString(kCustomizeSection, key, kRunInfoFile);
}

bool IsYesNoCase(const std::wstring& value)
{
    return value == L"y" || value == L"Y";
}
