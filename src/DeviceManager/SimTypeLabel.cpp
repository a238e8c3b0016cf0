// The SIM type label: the card kind from the command object, named by the
// labels of RunInfo.ini or the defaults.
#include "DeviceMgrImpl.h"

#include <cwchar>
#include <mutex>
#include <string>

#include "DeviceMgrPluginSdk.h"
#include "Settings.h"

namespace {

using dmp::kCardTypeUim;
using dmp::kCardTypeUndecided;

// The label handed out by GetSimTypeLabel. A fixed buffer keeps the pointer
// the same from call to call; a RunInfo.ini value is at most 259 characters.
constexpr size_t kLabelChars = 260;
wchar_t g_szSimTypeLabel[kLabelChars] = {0};
std::mutex g_labelMutex;

void StoreLabel(const std::wstring& label)
{
    const size_t length = label.size() < kLabelChars - 1 ? label.size() : kLabelChars - 1;
    std::wmemcpy(g_szSimTypeLabel, label.data(), length);
    g_szSimTypeLabel[length] = L'\0';
}

} // namespace

const wchar_t* CDeviceMgrImpl::GetSimTypeLabel()
{
    try {
        const int cardType = GetCardType();
        const std::wstring simType = ReadCustomize(L"simtype");
        const std::wstring uimType = ReadCustomize(L"uimtype");
        const std::wstring deviceType = ReadCustomize(L"devicetype");

        bool uim = false;
        if (cardType == kCardTypeUim)
            uim = true;
        else if (cardType == kCardTypeUndecided)
            uim = deviceType == L"CDMA";

        std::wstring label;
        if (uim)
            label = uimType.empty() ? L"UIM" : uimType;
        else
            label = simType.empty() ? L"SIM/USIM" : simType;

        std::lock_guard<std::mutex> lock(g_labelMutex);
        StoreLabel(label);
    } catch (...) {
        Log(2, __LINE__, "GetSimTypeLabel exception!");
    }
    return g_szSimTypeLabel;
}
