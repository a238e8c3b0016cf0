// A scenario's AT modems as Windows sees them under Wine: the Linux helper
// serves them on ptys mapped to COM ports, and each one it plugs gets a USB
// function in SetupAPI (ScenarioInstanceId) naming its COM port, which goes
// again when the helper unplugs it. A thread of its own follows the helper.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "PtyModemHelper.h"
#include "UsbPortDevice.h"

namespace emuatwine {

// The modems' COM numbers: this + their scenario port.
constexpr int kFirstCom = 100;

class CModemMirror {
public:
    CModemMirror() = default;
    ~CModemMirror();
    CModemMirror(const CModemMirror&) = delete;
    CModemMirror& operator=(const CModemMirror&) = delete;

    // helper and scenario: Unix paths; steps: the scenario's timeline steps.
    bool Start(const std::string& helper, const std::string& scenario, int steps, std::string& error);
    void Stop();
    // Timeline steps not yet run and mirrored.
    int Pending() const { return m_nPending; }

private:
    void Run();
    void Apply(const std::string& line);

    CPtyModemHelper m_helper;
    std::mutex m_mutex;
    std::map<int, std::unique_ptr<CUsbPortDevice>> m_mapDevices; // by scenario port
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nPending{0};
    std::thread m_thread;
};

} // namespace emuatwine
