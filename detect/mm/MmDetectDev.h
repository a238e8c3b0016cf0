// The ModemManager detection module: every modem object of the daemon is a
// device record, numbered by its physical device so that the number stays
// when the daemon drops the modem and probes it again (as it does after a
// blocked PIN); device lists and removals are raised on a thread of the
// module's own, and the command object answers for the modem activated last.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DetectDev.h"
#include "MmClient.h"
#include "MmCommandObject.h"
#include "MmReprobeBridge.h"

namespace mmdev {

struct MmDetectOptions {
    MmClientOptions client;
    int nCallMs = 20000; // limit of each call to the daemon
    // How long a modem that the daemon probes again after answering that
    // the PUK is asked is kept listed (MmReprobeBridge.h).
    ReprobeLimits reprobe;
    // The port number of a USB path ("1-3"); null or 0: a hash of it, 1 to 999.
    std::function<int(const std::string& usbPath)> fnPortNumber;
    // While it returns true for the ports of a new list, the list is not
    // raised yet (a scenario step plugs modems that the daemon probes one
    // by one, and they make one list); null: every list is raised.
    std::function<bool(const std::vector<int>& ports)> fnHoldList;
};

// One device as listed to the plug-in.
struct MmDevice {
    std::string strKey;
    std::string strDeviceId;
    int iPort = 0;
    int iExtra = 0;
    bool operator==(const MmDevice& other) const
    {
        return strKey == other.strKey && strDeviceId == other.strDeviceId && iPort == other.iPort &&
               iExtra == other.iExtra;
    }
};

int HashPort(const std::string& usbPath);

class CMmDetectDev : public IDetectDev, public IModemSource {
public:
    explicit CMmDetectDev(MmDetectOptions options);
    ~CMmDetectDev();
    CMmDetectDev(const CMmDetectDev&) = delete;
    CMmDetectDev& operator=(const CMmDetectDev&) = delete;

    void SetReleaseHook(std::function<void(CMmDetectDev*)> hook) { m_fnOnRelease = std::move(hook); }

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

    // IModemSource
    CurrentModem Current() override;
    MmCallResult Sim(SimCall call, const std::string& first, const std::string& second) override;
    MmCallResult ModemOp(ModemCall call) override;

    void Stop();
    std::vector<MmDevice> Devices();

private:
    void Notifier();
    std::vector<MmDevice> Listed(int64_t nowMs); // m_mutex held
    int PortNumber(const std::string& key);      // m_mutex held
    void Raise(int code, void* data);
    // After "the PUK is asked", waits until the daemon has dropped the modem
    // and listed it again (or kept it past the time it drops one in, or the
    // bridge is over). False when the module stops meanwhile.
    bool WaitReprobed(const std::string& key);

    MmDetectOptions m_options;
    CMmClient m_client;
    CMmCommandObject m_command;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bChanged = false;
    bool m_bStop = false;
    std::map<std::string, int> m_mapPorts;                // key -> port, for the life of the module
    std::map<std::string, MmDevice> m_mapLastSeen;        // key -> the device as last seen
    CReprobeBridge m_bridge;                              // which modems that went are kept listed
    std::map<std::string, PinLockKnowledge> m_mapPinLock; // key -> its PIN's lock, for the life of the module
    // key -> the modem as the daemon's last answer left it, while the daemon probes it again
    std::map<std::string, ModemSnapshot> m_mapReprobed;
    std::vector<MmDevice> m_lstListed; // as last raised
    bool m_bListedOnce = false;
    int m_iCurrentPort = 0;
    std::atomic<IDeviceEvent*> m_pSink{nullptr};
    std::thread m_notifier;
    std::function<void(CMmDetectDev*)> m_fnOnRelease;
};

} // namespace mmdev
