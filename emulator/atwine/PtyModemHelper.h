// The Linux helper dmp-atmodem-pty, started from a Windows program under
// Wine: it serves a scenario's modems on ptys with COM port links in the
// prefix's dosdevices folder, and tells each plug and unplug in a line
// ("ready", "plug COMN PORT PTY", "unplug COMN PORT", "pending N"). Wine
// gives a Unix child files, not pipes, as standard handles: its output is a
// file read as it grows, and it serves while a file of the run is there.
#pragma once

#include <string>

#include "Win32Api.h"

namespace emuatwine {

class CPtyModemHelper {
public:
    CPtyModemHelper() = default;
    ~CPtyModemHelper();
    CPtyModemHelper(const CPtyModemHelper&) = delete;
    CPtyModemHelper& operator=(const CPtyModemHelper&) = delete;

    // Starts helper (a Unix path) over the scenario file (a Unix path); the
    // modems' COM numbers are firstCom + port. False with a reason when it
    // does not come up.
    bool Start(const std::string& helper, const std::string& scenario, int firstCom, std::string& error);
    // The helper's next line; empty when none came within timeoutMs (real time).
    std::string ReadLine(int timeoutMs);
    // The next line that starts with prefix (lines before it are dropped).
    std::string WaitLine(const std::string& prefix, int timeoutMs);
    // Ends the helper (it takes its links away) and removes the run's files.
    void Stop();

private:
    HANDLE m_hProcess = nullptr;
    HANDLE m_hOutput = nullptr;
    std::string m_strBuffer;
    std::string m_strBase; // the run's files (Unix paths): .out (its output), .run (removed to end it)
};

} // namespace emuatwine
