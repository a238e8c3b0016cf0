// SIM type label, off-line state and restart.
#include "DeviceMgrImpl.h"

#include <atomic>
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

std::atomic<bool> g_bOffLine{false};

void StoreLabel(const std::wstring& label)
{
    // Cuts an overlong label so that the terminator fits: 300 characters are stored as 259, with
    // the terminator at index 259.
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

        // The configured device type counts only while the card type is undecided: exactly "CDMA"
        // then gives the UIM label, "cdma" or an empty value the SIM one. A card type already
        // decided overrides it.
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

        // Taken after the settings are read, so the lock covers only the copy into the shared
        // buffer.
        std::lock_guard<std::mutex> lock(g_labelMutex);
        StoreLabel(label);
    } catch (...) {
        Log(2, __LINE__, "GetSimTypeLabel exception!");
    }
    // After an exception this is still the label of the last successful call, or an empty string
    // if there was none.
    return g_szSimTypeLabel;
}

void CDeviceMgrImpl::OffLine(bool offLine)
{
    try {
        // Set before the detach is tried, so the flag holds even when there is no command object
        // or the command throws.
        g_bOffLine.store(offLine);
        if (!offLine) {
            Log(1, __LINE__, "---->OffLine false");
            return;
        }
        if (IsYesNoCase(ReadCustomize(L"imsi_detach"))) {
            if (IUniComm* comm = CommandFace()) {
                int result = 0;
                // Neither the return value nor the result changes what follows; the switch is
                // logged as done either way.
                comm->ImsiDetach(&result);
            }
        }
        Log(1, __LINE__, "---->OffLine true");
    } catch (...) {
        Log(2, __LINE__, "OffLine exception!");
    }
}

bool CDeviceMgrImpl::RestartDevice()
{
    try {
        Log(1, __LINE__, "RestartDevice");
        IUniComm* comm = CommandFace();
        if (!comm)
            return false;
        int result = 0;
        // Only the call's own answer is passed on; the result code is dropped.
        return comm->Restart(&result);
    } catch (...) {
        Log(2, __LINE__, "RestartDevice exception!");
        return false;
    }
}

bool IsOffLine()
{
    return g_bOffLine.load();
}
