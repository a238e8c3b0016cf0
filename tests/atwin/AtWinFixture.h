// The Windows tests' emulated modems under Wine: the Linux helper
// dmp-atmodem-pty serves a scenario's modems on ptys with COM port links in
// the prefix's dosdevices folder, and the tests give each port a USB
// function in SetupAPI, as a modem's driver does.
#pragma once

#include <string>
#include <vector>

#include "Win32Api.h"

namespace atwin {

// Why these tests cannot run here (empty when they can): the emulated modems
// are Linux ptys, which only Wine maps to COM ports.
std::string WhyNoWine();

// The helper serving one scenario; its modems' COM numbers start at firstCom + port.
class CPtyModems {
public:
    CPtyModems() = default;
    ~CPtyModems();
    CPtyModems(const CPtyModems&) = delete;
    CPtyModems& operator=(const CPtyModems&) = delete;

    // Starts the helper over scenarioJson; false (with a reason) when it does not come up.
    bool Start(const std::string& scenarioJson, int firstCom, std::string& error);
    // Waits for the helper's next line that starts with prefix (at most timeoutMs of real time).
    std::string WaitLine(const std::string& prefix, int timeoutMs);
    void Stop();

private:
    std::string ReadLine(int timeoutMs);

    HANDLE m_hProcess = nullptr;
    HANDLE m_hOutput = nullptr; // the helper's standard output (a file: Wine gives a Unix child no pipes)
    std::string m_strBuffer;
    std::string m_strBase; // the run's files: .json (the scenario), .out, .run (removed to end the helper)
};

// A USB function of the Ports class in SetupAPI with its PortName, removed again at the end.
class CPortDevice {
public:
    // instanceId: "USB\VID_1234&PID_5678&MI_02\7&1A2B&0&0002"; portName empty: none written.
    CPortDevice(const std::wstring& instanceId, const std::wstring& portName);
    ~CPortDevice();
    CPortDevice(const CPortDevice&) = delete;
    CPortDevice& operator=(const CPortDevice&) = delete;
    bool IsMade() const { return m_bMade; }
    // The step that failed and its error ("" when made).
    const std::string& Why() const { return m_strWhy; }
    void Remove();

private:
    HDEVINFO m_hSet = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA m_device{};
    bool m_bMade = false;
    std::string m_strWhy;
};

} // namespace atwin
