/*
 * Runs the helper and a thread that turns its lines into SetupAPI devices: Run reads a line, Apply
 * creates or drops the device of the port it names. The pending count and the stop flag are
 * atomics, while m_mutex guards the device map.
 */
#include "ModemMirror.h"

#include <sstream>

namespace emuatwine {

CModemMirror::~CModemMirror()
{
    m_bStop = true;
    // A mirror still running while the module unloads: the process is
    // ending, and joining a thread there would hang it.
    if (m_thread.joinable())
        m_thread.detach();
}

bool CModemMirror::Start(const std::string& helper, const std::string& scenario, int steps, std::string& error)
{
    Stop();
    // Set before the thread exists, so that it cannot overwrite a count the helper has reported.
    m_nPending = steps;
    m_bStop = false;
    if (!m_helper.Start(helper, scenario, kFirstCom, error))
        return false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CModemMirror::Stop()
{
    m_bStop = true;
    // The thread must be gone before the helper stops, because both use its buffer and handle
    // without a lock.
    if (m_thread.joinable())
        m_thread.join();
    m_helper.Stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapDevices.clear();
}

void CModemMirror::Run()
{
    while (!m_bStop) {
        const std::string line = m_helper.ReadLine(50);
        if (!line.empty())
            Apply(line);
    }
}

void CModemMirror::Apply(const std::string& line)
{
    std::istringstream words(line);
    std::string what;
    std::string com;
    int port = 0;
    words >> what;
    if (what == "pending") {
        int pending = 0;
        if (words >> pending)
            m_nPending = pending;
        return;
    }
    if (!(words >> com >> port) || port <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The old device goes first: its destructor removes the same instance id that the new one
    // registers.
    m_mapDevices.erase(port);
    if (what == "plug")
        m_mapDevices[port] =
            std::make_unique<CUsbPortDevice>(ScenarioInstanceId(port), std::wstring(com.begin(), com.end()));
}

} // namespace emuatwine
