// The AT detection module: USB modems found through a port source (udev),
// their AT command port found by probing, device lists raised on the
// module's own thread when modems come and go (one list per burst of
// changes), and the command object answering for the modem activated last.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AtCommandObject.h"
#include "AtModule.h"
#include "AtSession.h"
#include "DetectDev.h"
#include "PortProbe.h"
#include "PortSource.h"

namespace atdev {

// One modem found: a USB device with an AT command port.
struct FoundModem {
    std::string strUsbPath;
    std::string strModel;
    std::string strCommandPort;
    std::vector<std::string> lstDevices; // every tty of the device, as last seen
    int iPort = 0;
    int iExtra = 0; // the command port's USB interface number
};

class CAtDetectDev : public IDetectDev, public ISessionSource {
public:
    CAtDetectDev(std::unique_ptr<IPortSource> source, AtDetectOptions options = AtDetectOptions());
    ~CAtDetectDev() override;
    CAtDetectDev(const CAtDetectDev&) = delete;
    CAtDetectDev& operator=(const CAtDetectDev&) = delete;

    void SetReleaseHook(std::function<void(CAtDetectDev*)> hook) { m_fnOnRelease = std::move(hook); }

    // IDetectDev
    IUniComm* CreateUniCommInstance() override { return &m_command; }
    int GetDeviceKind(const char* deviceId) override;
    bool CheckSimRecord(const unsigned char* record) override;
    int ActivateDevice(const PRODUCT_INFO* device) override;
    void Reserved5() override {}
    bool GetCurrentProduct(PRODUCT_INFO* product) override;
    void SetEventSink(IDeviceEvent* sink) override;
    void Reserved8() override {}
    void Release() override;

    // ISessionSource
    std::shared_ptr<CAtSession> CurrentSession() override;

    // Looks at the ports now and raises a device list if the modems changed
    // (the monitor thread does this after each burst of changes).
    void Rescan();
    // Ends the monitor thread and closes the modem in use.
    void Stop();
    std::vector<FoundModem> Modems();

private:
    void Monitor();
    bool SessionGone();
    // SIM state changes the modem in use told unasked (+CPIN: NOT INSERTED...),
    // raised on the monitor thread.
    void OnUnsolicited(const std::string& line);
    void RaiseSimStates();
    int PortNumber(const std::string& usbPath); // m_mutex held

    // The steps of a scan: which modems are kept as they were and which ports
    // are probed; the modems the probes found added (m_mutex held); the modem
    // in use dropped when it is no longer listed or its port has gone
    // (m_mutex held; true when it was dropped).
    struct ScanPlan {
        std::vector<FoundModem> lstKept;
        std::vector<PortCandidate> lstToProbe;
    };
    ScanPlan PlanScan(const std::map<std::string, std::vector<PortCandidate>>& byDevice);
    void AddFound(const std::vector<ProbeResult>& results,
                  const std::map<std::string, std::vector<PortCandidate>>& byDevice, std::vector<FoundModem>& list);
    bool DropCurrentIfGone(const std::vector<FoundModem>& list);
    void RaiseList(const std::vector<FoundModem>& modems);
    void Raise(int code, void* data);

    std::unique_ptr<IPortSource> m_pSource;
    AtDetectOptions m_options;
    std::mutex m_mutex;
    std::vector<FoundModem> m_lstModems;
    std::map<std::string, std::vector<std::string>> m_mapNoAtPort; // USB devices probed without an AT port
    std::map<std::string, int> m_mapPortNumbers;                   // USB path -> port, for the life of the module
    int m_iCurrentPort = 0;
    std::shared_ptr<CAtSession> m_pSession;
    std::atomic<IDeviceEvent*> m_pSink{nullptr};
    CAtCommandObject m_command;
    std::mutex m_scanMutex; // one scan at a time
    std::atomic<bool> m_bStop{false};
    std::thread m_monitor;
    std::function<void(CAtDetectDev*)> m_fnOnRelease;
    std::mutex m_urcMutex;
    std::vector<int> m_lstSimStates; // not raised yet
    bool m_bSimOut = false;
};

} // namespace atdev
