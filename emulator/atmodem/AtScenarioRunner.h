// A scenario's modems served as AT modems: each one plugged by the timeline
// is an emulated modem on a pty with a link in a port directory, named
// "1-PORT:1.0" (USB path "1-PORT", interface 0), which the AT module's
// directory port source reads; unplugging takes the modem and its link away.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AtModem.h"
#include "Scenario.h"

namespace emuat {

// Why the scenario's modems cannot be served as AT modems; empty when they can.
std::string AtUnsupported(const emuscenario::Scenario& scenario);

// The link name of a scenario port, and the port of a USB path ("1-5" -> 5; 0 for others).
std::string LinkName(int port);
int PortOfUsbPath(const std::string& usbPath);

class CAtScenarioRunner {
public:
    CAtScenarioRunner(const emuscenario::Scenario& scenario, std::string directory);
    ~CAtScenarioRunner();
    CAtScenarioRunner(const CAtScenarioRunner&) = delete;
    CAtScenarioRunner& operator=(const CAtScenarioRunner&) = delete;

    // Told of every modem the timeline plugs (after its port is there) or
    // unplugs (after its port has gone), with the modem's link; set before Start.
    void SetPortHook(std::function<void(const std::string& link, bool plugged)> hook)
    {
        m_fnPortHook = std::move(hook);
    }
    void Start();
    void Stop();
    int Pending();
    CAtModem* Modem(int port);

private:
    void Run();
    void Apply(const emuscenario::TimelineStep& step);

    emuscenario::Scenario m_scenario;
    std::string m_strDirectory;
    std::map<int, std::unique_ptr<CAtModem>> m_mapModems;
    std::function<void(const std::string& link, bool plugged)> m_fnPortHook;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bStop = false;
    int m_nPending = 0;
    std::thread m_thread;
};

} // namespace emuat
