/*
 * Launches the Unix helper with its output redirected to a file and reads that file as a growing
 * stream of lines. Start creates the run's two files, opens the output once for the child and once
 * for itself, and returns after the helper's "ready" line. ReadLine and WaitLine then share
 * m_strBuffer, which carries text between calls, so one thread at a time may read. Stop undoes it
 * all and also cleans up after a Start that failed halfway.
 */
#include "PtyModemHelper.h"

#include <chrono>
#include <cstdio>

#include "WinePaths.h"

namespace emuatwine {
namespace {

int64_t RealNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::wstring Quoted(const std::string& text)
{
    return L"\"" + std::wstring(text.begin(), text.end()) + L"\"";
}

// Takes both null and INVALID_HANDLE_VALUE as closed, since CreateFileW reports failure with the
// latter. Resetting to null makes a second call harmless.
void CloseIfOpen(HANDLE& handle)
{
    if (handle && handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    handle = nullptr;
}

} // namespace

CPtyModemHelper::~CPtyModemHelper()
{
    Stop();
}

bool CPtyModemHelper::Start(const std::string& helper, const std::string& scenario, int firstCom, std::string& error)
{
    Stop();
    const std::string dosDevices = DosDevicesFolder();
    wchar_t temp[MAX_PATH + 1] = {};
    const std::string unixTemp = ::GetTempPathW(MAX_PATH, temp) ? UnixPath(temp) : std::string();
    if (dosDevices.empty() || unixTemp.empty()) {
        error = "not under Wine: no Unix side for the modems' ptys";
        return false;
    }
    // Counts the runs of this process; with the process id it keeps the file names apart, as in
    // dmp-atmodem-4120-1.run and then dmp-atmodem-4120-2.run.
    static int s_nRun = 0;
    m_strBase = unixTemp + (unixTemp.back() == '/' ? "" : "/") + "dmp-atmodem-" +
                std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++s_nRun);
    // Has to be there before the helper starts, as the helper serves only while it exists.
    if (!WriteUnixFile(m_strBase + ".run", std::string())) {
        error = "cannot write " + m_strBase + ".run";
        return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    const std::wstring outPath = DosPath(m_strBase + ".out");
    // The child's handle comes first because CREATE_ALWAYS makes the file that the OPEN_EXISTING
    // below needs. Both share reading and writing, as they are open at the same time. Only the
    // child's handles are inheritable.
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
    // A Unix program: Wine starts it as one (not with CREATE_NO_WINDOW,
    // which would leave it without standard handles).
    std::wstring command = L"\"" + DosPath(helper) + L"\" " + Quoted(scenario) + L" " + Quoted(dosDevices) + L" " +
                           std::to_wstring(firstCom) + L" " + Quoted(m_strBase + ".run");
    PROCESS_INFORMATION process{};
    const BOOL started =
        ::CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The child holds inherited copies by now, so these are not needed whether or not it started.
    CloseIfOpen(childInput);
    CloseIfOpen(childOutput);
    if (!started) {
        error = "cannot start " + helper + ": error " + std::to_string(::GetLastError());
        return false;
    }
    ::CloseHandle(process.hThread);
    m_hProcess = process.hProcess;
    if (WaitLine("ready", 10000).empty()) {
        error = "the modem helper did not come up: " + m_strBuffer;
        return false;
    }
    return true;
}

std::string CPtyModemHelper::ReadLine(int timeoutMs)
{
    const int64_t end = RealNowMs() + timeoutMs;
    for (;;) {
        // Buffered lines are served before the clock is looked at. If one read brings "pending
        // 2\npend", the first call returns "pending 2" and "pend" waits in the buffer for its
        // remaining bytes.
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
        if (got > 0) {
            m_strBuffer.append(buffer, got);
            continue;
        }
        // A successful read of 0 bytes is only the present end of the file, not the end of the
        // stream, so reading goes on until the time is up.
        if (RealNowMs() >= end)
            return std::string();
        ::Sleep(5); // nothing more yet: the helper writes as it goes
    }
}

std::string CPtyModemHelper::WaitLine(const std::string& prefix, int timeoutMs)
{
    const int64_t end = RealNowMs() + timeoutMs;
    for (;;) {
        // Each ReadLine gets only what is left of the time, so dropped lines do not extend the
        // whole wait.
        const int64_t left = end - RealNowMs();
        if (left <= 0)
            return std::string();
        const std::string line = ReadLine(static_cast<int>(left));
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line;
    }
}

void CPtyModemHelper::Stop()
{
    // Removing this file is the request to end, so it precedes the wait. The helper gets 10
    // seconds to take its links away before it is terminated.
    if (!m_strBase.empty())
        ::DeleteFileW(DosPath(m_strBase + ".run").c_str());
    if (m_hProcess) {
        if (::WaitForSingleObject(m_hProcess, 10000) != WAIT_OBJECT_0)
            ::TerminateProcess(m_hProcess, 1);
        CloseIfOpen(m_hProcess);
    }
    // Closed before the deletion below, because the handle was opened without FILE_SHARE_DELETE
    // and would block it.
    CloseIfOpen(m_hOutput);
    if (!m_strBase.empty())
        ::DeleteFileW(DosPath(m_strBase + ".out").c_str());
    // With the base and handles cleared, another Stop, such as the destructor's, does nothing.
    m_strBase.clear();
    m_strBuffer.clear();
}

} // namespace emuatwine
