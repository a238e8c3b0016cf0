/*
 * Gives tests under Wine emulated modems on COM ports, served by a helper process, and SetupAPI
 * device entries that name such ports. CPtyModems::Start writes the input files, launches the
 * helper with its output going to a file and waits for "ready"; ReadLine and WaitLine then poll
 * that file. Stop asks the helper to end by deleting the run file, and also clears up after a
 * Start that failed part-way. CPortDevice works independently of this: it registers its entry on
 * construction and takes it away on destruction.
 */
#include "AtWinFixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace atwin {
namespace {

// The steady clock has no meaningful zero, so the value serves only for differences, but changes
// to the system time cannot stretch or cut a wait.
int64_t RealNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Each byte becomes one wide character without decoding, so the text has to be ASCII.
std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// A Unix path as Windows programs under Wine name it: Z:\...
std::wstring DosPath(const std::string& unixPath)
{
    // /tmp/a.json becomes Z:\tmp\a.json.
    std::wstring path = L"Z:";
    for (char c : unixPath)
        path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

// CreateFileW reports failure as INVALID_HANDLE_VALUE while unset handles are null, so both count
// as not open. Setting null afterwards makes a second call harmless.
void CloseIfOpen(HANDLE& handle)
{
    if (handle && handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    handle = nullptr;
}

} // namespace

std::string WhyNoWine()
{
    const char* prefix = getenv("WINEPREFIX");
    if (!prefix || !*prefix)
        return "the emulated modems are Linux ptys, which only Wine (with WINEPREFIX set) maps to COM ports";
    return std::string();
}

CPtyModems::~CPtyModems()
{
    Stop();
}

bool CPtyModems::Start(const std::string& scenarioJson, int firstCom, std::string& error)
{
    // WINEPREFIX must be set, since the command line below builds a string from this pointer;
    // WhyNoWine tells a test so beforehand.
    const char* prefix = getenv("WINEPREFIX");
    const char* temp = getenv("TMPDIR");
    // Process 120 with first port 30 gets /tmp/dmp-atwin-120-30 when TMPDIR is unset. Two objects
    // alive in one process therefore need different first ports.
    m_strBase = std::string(temp && *temp ? temp : "/tmp") + "/dmp-atwin-" + std::to_string(::GetCurrentProcessId()) +
                "-" + std::to_string(firstCom);
    // The run file stays empty: its existence is the signal, and it has to be there before the
    // helper starts.
    for (const char* suffix : {".json", ".run"}) {
        std::ofstream file("Z:" + m_strBase + suffix, std::ios::binary | std::ios::trunc);
        file << (std::string(suffix) == ".json" ? scenarioJson : std::string());
        if (!file) {
            error = "cannot write " + m_strBase + suffix;
            return false;
        }
    }
    // Only the child's handles are made inheritable; the reading handle is opened without this and
    // stays in the test process.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    const std::wstring outPath = DosPath(m_strBase + ".out");
    // The writing end creates the file, so it must be opened before the reading end, which expects
    // an existing one. Both share read and write, or the second open would be refused.
    HANDLE childOutput = ::CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    m_hOutput = ::CreateFileW(outPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE childInput = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (childOutput == INVALID_HANDLE_VALUE || m_hOutput == INVALID_HANDLE_VALUE) {
        CloseIfOpen(childOutput);
        CloseIfOpen(childInput);
        error = "cannot make the helper's output file";
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childOutput;
    // A Unix program: Wine starts it as one (no CREATE_NO_WINDOW, which
    // would leave it without standard handles).
    const std::wstring quote = L"\"";
    std::wstring command = quote + DosPath(DMP_ATWIN_PTY_HELPER) + quote + L" " + quote + Wide(m_strBase + ".json") +
                           quote + L" " + quote + Wide(std::string(prefix) + "/dosdevices") + quote + L" " +
                           std::to_wstring(firstCom) + L" " + quote + Wide(m_strBase + ".run") + quote;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line, hence the modifiable buffer, and handle
    // inheritance must be on for the redirected output to reach the child.
    const BOOL started =
        ::CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseIfOpen(childInput);
    CloseIfOpen(childOutput);
    if (!started) {
        error = "cannot start " DMP_ATWIN_PTY_HELPER ": error " + std::to_string(::GetLastError());
        return false;
    }
    ::CloseHandle(process.hThread);
    // Stored before the wait for "ready", so that Stop can still end a helper that never comes up.
    m_hProcess = process.hProcess;
    if (WaitLine("ready", 10000).empty()) {
        error = "the helper did not come up: " + m_strBuffer;
        return false;
    }
    return true;
}

// An unfinished line stays in m_strBuffer for the next call, even after a time-out. An empty
// result can mean a time-out, a failed read or an empty line.
std::string CPtyModems::ReadLine(int timeoutMs)
{
    const int64_t end = RealNowMs() + timeoutMs;
    for (;;) {
        const size_t newline = m_strBuffer.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_strBuffer.substr(0, newline);
            m_strBuffer.erase(0, newline + 1);
            return line;
        }
        char buffer[256];
        DWORD got = 0;
        if (!m_hOutput || !::ReadFile(m_hOutput, buffer, sizeof(buffer), &got, nullptr))
            return std::string();
        // At the end of a file ReadFile succeeds with 0 bytes, where a pipe would block, so no
        // data means try again until the limit.
        if (got > 0) {
            m_strBuffer.append(buffer, got);
            continue;
        }
        if (RealNowMs() >= end)
            return std::string();
        ::Sleep(5); // the file has no more yet: the helper writes as it goes
    }
}

// Lines that do not match are used up and dropped, so waits must follow the order in which the
// helper writes. The limit covers the whole wait, not each line.
std::string CPtyModems::WaitLine(const std::string& prefix, int timeoutMs)
{
    const int64_t end = RealNowMs() + timeoutMs;
    for (;;) {
        const int64_t left = end - RealNowMs();
        if (left <= 0)
            return std::string();
        const std::string line = ReadLine(static_cast<int>(left));
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line;
        if (line.empty() && RealNowMs() >= end)
            return std::string();
    }
}

void CPtyModems::Stop()
{
    // This goes first because it tells the helper to end; otherwise the wait below would run its
    // full 10 seconds and then kill the process.
    if (!m_strBase.empty())
        std::remove(("Z:" + m_strBase + ".run").c_str());
    if (m_hProcess) {
        if (::WaitForSingleObject(m_hProcess, 10000) != WAIT_OBJECT_0)
            ::TerminateProcess(m_hProcess, 1);
        CloseIfOpen(m_hProcess);
    }
    // The handle was opened without delete sharing, so it must be closed before the .out file can
    // be removed.
    CloseIfOpen(m_hOutput);
    if (!m_strBase.empty()) {
        std::remove(("Z:" + m_strBase + ".json").c_str());
        std::remove(("Z:" + m_strBase + ".out").c_str());
    }
    // With the name cleared and the handles null, the destructor's Stop after an explicit one does
    // nothing.
    m_strBase.clear();
}

CPortDevice::CPortDevice(const std::wstring& instanceId, const std::wstring& portName)
{
    m_hSet = ::SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
    if (m_hSet == INVALID_HANDLE_VALUE)
        return;
    // SetupAPI refuses the structure unless its size is filled in first.
    m_device.cbSize = sizeof(m_device);
    // One left behind by a run that was cut off goes first.
    if (::SetupDiOpenDeviceInfoW(m_hSet, instanceId.c_str(), nullptr, 0, &m_device))
        ::SetupDiRemoveDevice(m_hSet, &m_device);
    // With no flag to generate an id, the given text is taken as the complete instance id.
    if (!::SetupDiCreateDeviceInfoW(m_hSet, instanceId.c_str(), &GUID_DEVCLASS_PORTS, L"ACME K300 modem", nullptr, 0,
                                    &m_device)) {
        m_strWhy = "SetupDiCreateDeviceInfoW: error " + std::to_string(::GetLastError());
        return;
    }
    // Creation only adds the device to this set; registration makes it known to the system, where
    // a port source can find it.
    if (!::SetupDiRegisterDeviceInfo(m_hSet, &m_device, 0, nullptr, nullptr, nullptr)) {
        m_strWhy = "SetupDiRegisterDeviceInfo: error " + std::to_string(::GetLastError());
        return;
    }
    m_bMade = true;
    // A device without a PortName value is a valid case, and still counts as made.
    if (portName.empty())
        return;
    HKEY key = ::SetupDiCreateDevRegKeyW(m_hSet, &m_device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    if (key == INVALID_HANDLE_VALUE) {
        m_strWhy = "SetupDiCreateDevRegKeyW: error " + std::to_string(::GetLastError());
        m_bMade = false;
        return;
    }
    ::RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(portName.c_str()),
                     static_cast<DWORD>((portName.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

CPortDevice::~CPortDevice()
{
    // Removal works through the set, so it has to come before the set is destroyed.
    Remove();
    if (m_hSet != INVALID_HANDLE_VALUE)
        ::SetupDiDestroyDeviceInfoList(m_hSet);
}

void CPortDevice::Remove()
{
    if (m_bMade)
        ::SetupDiRemoveDevice(m_hSet, &m_device);
    // Cleared so that the destructor does not remove the device again after an explicit Remove.
    m_bMade = false;
}

} // namespace atwin
