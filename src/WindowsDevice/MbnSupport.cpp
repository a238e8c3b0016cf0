#include "MbnSupport.h"

#include <vector>

#include "HostServices.h"
#include "Platform/DebugOutput.h"
#include "Platform/TextConv.h"

void MbnLog(int level, int line, const char* message)
{
    LogMessage(GetModuleHost(), level, kLogFileMbn, line, message);
}

void MbnDebug(const wchar_t* text)
{
    platform::OutputDebugStringW(text);
}

std::string MbnToAnsi(const wchar_t* text)
{
    if (!text)
        return std::string();
    const unsigned codePage = platform::GetThreadAnsiCodePage();
    const int needed = platform::WideToMultiByte(codePage, text, -1, nullptr, 0);
    if (needed <= 0)
        return std::string();
    std::vector<char> buffer(static_cast<size_t>(needed), '\0');
    if (platform::WideToMultiByte(codePage, text, -1, buffer.data(), needed) <= 0)
        return std::string();
    return std::string(buffer.data());
}

std::wstring MbnFromAnsi(const char* text)
{
    if (!text)
        return std::wstring();
    const unsigned codePage = platform::GetThreadAnsiCodePage();
    const int needed = platform::MultiByteToWide(codePage, text, -1, nullptr, 0);
    if (needed <= 0)
        return std::wstring();
    std::vector<wchar_t> buffer(static_cast<size_t>(needed), L'\0');
    if (platform::MultiByteToWide(codePage, text, -1, buffer.data(), needed) <= 0)
        return std::wstring();
    return std::wstring(buffer.data());
}
