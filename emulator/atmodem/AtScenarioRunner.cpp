/*
 * Plays a scenario's timeline against its emulated modems, held in a map by port. The constructor
 * builds them; Start launches a thread in which Run waits for each step's time and Apply carries
 * it out; Stop ends the thread and then the modems. m_mutex guards m_bStop and m_nPending, while
 * the map needs no lock because it is filled before the thread exists and cleared after it has
 * ended. The port hook is called on that thread.
 */
#include "AtScenarioRunner.h"

#include <chrono>
#include <cstdlib>

namespace emuat {

std::string AtUnsupported(const emuscenario::Scenario& scenario)
{
    if (!scenario.bAtModem)
        return "the scenario does not say its modems are served as AT modems (\"atModem\": true)";
    for (const emuscenario::ModemConfig& modem : scenario.lstModems) {
        const std::string which = "modem on port " + std::to_string(modem.iPort) + ": ";
        if (modem.bWwan)
            return which + "a WWAN modem's PIN path is Mobile Broadband, not AT";
        if (modem.activate != emuscenario::ActivateMode::Ok)
            return which + "an AT modem cannot be made to fail its activation";
        if (modem.nSimStatus != dmp::kSimStatusPresent && modem.nSimStatus != dmp::kSimStatusAbsent &&
            modem.nSimStatus != 0)
            return which + "an AT modem reports no SIM status numbers";
        if (modem.nDeviceKind != 0)
            return which + "an AT modem reports no device kind";
        // PortOfUsbPath reads back the same range: at most four digits, with 0 meaning no port.
        if (modem.iPort <= 0 || modem.iPort > 9999)
            return which + "AT modems are served on ports 1 to 9999";
    }
    for (const emuscenario::TimelineStep& step : scenario.lstTimeline) {
        if (step.kind == emuscenario::ActionKind::Event)
            return "an AT modem raises no raw device events";
    }
    return std::string();
}

std::string LinkName(int port)
{
    return "1-" + std::to_string(port) + ":1.0";
}

int PortOfUsbPath(const std::string& usbPath)
{
    // A length of 3 to 6 leaves one to four digits after "1-", so the sum cannot overflow: "1-12"
    // gives 1, then 12. A full link name such as "1-5:1.0" gives 0, so callers cut off the
    // interface part first.
    if (usbPath.size() < 3 || usbPath.size() > 6 || usbPath.compare(0, 2, "1-") != 0)
        return 0;
    int port = 0;
    for (size_t i = 2; i < usbPath.size(); ++i) {
        if (usbPath[i] < '0' || usbPath[i] > '9')
            return 0;
        port = port * 10 + (usbPath[i] - '0');
    }
    return port;
}

CAtScenarioRunner::CAtScenarioRunner(const emuscenario::Scenario& scenario, std::string directory)
    : m_scenario(scenario), m_strDirectory(std::move(directory))
{
    for (const emuscenario::ModemConfig& config : m_scenario.lstModems)
        m_mapModems[config.iPort] = std::make_unique<CAtModem>(config, m_strDirectory + "/" + LinkName(config.iPort));
}

CAtScenarioRunner::~CAtScenarioRunner()
{
    Stop();
    m_mapModems.clear();
}

void CAtScenarioRunner::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A thread that has finished its timeline is still joinable, so another Start does nothing
    // until Stop has joined it.
    if (m_thread.joinable())
        return;
    m_bStop = false;
    m_nPending = static_cast<int>(m_scenario.lstTimeline.size());
    m_thread = std::thread([this] { Run(); });
}

void CAtScenarioRunner::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        m_nPending = 0;
    }
    m_wake.notify_all();
    // Joined without holding m_mutex, which Run needs to leave its wait. The modems are stopped
    // only afterwards, so that no plug step can start one again.
    if (m_thread.joinable())
        m_thread.join();
    for (auto& entry : m_mapModems)
        entry.second->Stop();
}

int CAtScenarioRunner::Pending()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nPending;
}

CAtModem* CAtScenarioRunner::Modem(int port)
{
    auto it = m_mapModems.find(port);
    return it == m_mapModems.end() ? nullptr : it->second.get();
}

void CAtScenarioRunner::Run()
{
    auto due = std::chrono::steady_clock::now();
    for (const emuscenario::TimelineStep& step : m_scenario.lstTimeline) {
        // Due times add up from the start, so time spent in Apply does not shift later steps:
        // delays of 100 and 50 fall due at 100 and 150 ms.
        due += std::chrono::milliseconds(step.nAfterMs);
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_wake.wait_until(lock, due, [this] { return m_bStop; }))
                return;
        }
        Apply(step);
        std::lock_guard<std::mutex> lock(m_mutex);
        // Apply ran without the lock, and Stop may have set the count to 0 meanwhile; the check
        // keeps it from reaching -1.
        if (m_nPending > 0)
            --m_nPending;
    }
}

void CAtScenarioRunner::Apply(const emuscenario::TimelineStep& step)
{
    switch (step.kind) {
    case emuscenario::ActionKind::Plug:
        for (int port : step.lstPorts) {
            CAtModem* modem = Modem(port);
            if (modem && modem->Start() && m_fnPortHook)
                m_fnPortHook(m_strDirectory + "/" + LinkName(port), true);
        }
        break;
    case emuscenario::ActionKind::Unplug:
        for (int port : step.lstPorts) {
            CAtModem* modem = Modem(port);
            if (!modem)
                continue;
            modem->Stop();
            if (m_fnPortHook)
                m_fnPortHook(m_strDirectory + "/" + LinkName(port), false);
        }
        break;
    case emuscenario::ActionKind::RemoveSim:
        if (CAtModem* modem = Modem(step.iPort))
            modem->RemoveSim();
        break;
    case emuscenario::ActionKind::InsertSim:
        if (CAtModem* modem = Modem(step.iPort))
            modem->InsertSim();
        break;
    case emuscenario::ActionKind::Event:
        break;
    }
}

} // namespace emuat
