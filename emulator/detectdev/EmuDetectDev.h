// The emulated detection module: the modems of a scenario, plugged and
// unplugged by its timeline, each with a SIM card. Device events are raised
// on the emulator's own thread; the command object answers for the modem
// that was activated last.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DetectDev.h"
#include "DeviceMgrPluginSdk.h"
#include "EmuClock.h"
#include "EmuCommand.h"
#include "EventPump.h"
#include "ModemDatabase.h"
#include "Scenario.h"
#include "SimCard.h"
#include "UniCommCodes.h"

namespace emudev {

// Device event codes the emulator raises.
using dmp::kEventDeviceList;
using dmp::kEventDeviceRemoved;
using dmp::kEventSimState;

// The command object's answers: one table for every detection module.
using dmp::kErrBusy;
using dmp::kErrNoDevice;
using dmp::kPinRequestBlocked;
using dmp::kPinRequestNone;
using dmp::kPinRequestPin;
using dmp::kPinRequestPuk;
using dmp::kPinStateNone;
using dmp::kPinStatePin;
using dmp::kPinStatePuk;

struct EmuModem {
    explicit EmuModem(const emuscenario::ModemConfig& config)
        : m_config(config), m_card(config.Card()), m_nLockState(config.nLockState)
    {
    }
    emuscenario::ModemConfig m_config;
    CSimCard m_card;
    int m_nLockState;
    bool m_bPlugged = false;
    int64_t m_nActivatedAtMs = 0;
};

class CEmuDetectDev : public IDetectDev {
public:
    // clock and database may be null: the real clock, no database.
    CEmuDetectDev(const emuscenario::Scenario& scenario, std::shared_ptr<IEmuClock> clock = nullptr);
    ~CEmuDetectDev();
    CEmuDetectDev(const CEmuDetectDev&) = delete;
    CEmuDetectDev& operator=(const CEmuDetectDev&) = delete;

    // Set before Start; the database then follows the plugged modems.
    void SetDatabase(std::unique_ptr<IModemDatabase> database);
    // Called by Release; the module's owner destroys the object there.
    void SetReleaseHook(std::function<void(CEmuDetectDev*)> hook) { m_fnOnRelease = std::move(hook); }

    // IDetectDev
    IUniComm* CreateUniCommInstance() override;
    int GetDeviceKind(const char* deviceId) override;
    bool CheckSimRecord(const unsigned char* record) override;
    int ActivateDevice(const PRODUCT_INFO* device) override;
    void Reserved5() override {}
    bool GetCurrentProduct(PRODUCT_INFO* product) override;
    void SetEventSink(IDeviceEvent* sink) override;
    void Reserved8() override {}
    void Release() override;

    // Start the timeline as soon as an event sink is set (a host that does
    // not know the emulator's control functions).
    void SetAutoStart(bool autoStart) { m_bAutoStart = autoStart; }

    // The timeline: Start runs it on the emulator's thread, Stop ends it.
    // Start queues all of it or none: when memory or a thread is lacking the
    // exception reaches the caller and Start may be called again.
    void Start();
    void Stop();
    bool IsStarted() const { return m_bStarted; }
    int PendingSteps() { return m_pump.Pending(); }

    // One step of a timeline, run on the emulator's thread after its
    // nAfterMs (a host's live control: plug, unplug, a SIM, an event).
    void PostStep(const emuscenario::TimelineStep& step);
    bool HasModem(int port);

    // The steps of a timeline, also used directly by tests. They raise their
    // events on the calling thread.
    void Plug(int port) { Plug(std::vector<int>{port}); }
    void Unplug(int port) { Unplug(std::vector<int>{port}); }
    // Several modems at once: one device list for all of them.
    void Plug(const std::vector<int>& ports);
    void Unplug(const std::vector<int>& ports);
    void RemoveSim(int port);
    void InsertSim(int port);
    void RaiseEvent(int code);

    // What the command object asks, for the current modem.
    bool IsSimReady();
    int CardType();
    bool PinState(unsigned char& state, unsigned char& attempts, std::string& text, int& error);
    bool PinRequest(int& value, int& error);
    bool PinInfo(int kind, int& pinAttempts, int& pukAttempts, bool& enabled, int& error);
    bool PortName(int kind, std::string& name);
    bool SimRecord(unsigned char* record);
    bool LockState(int& state, int& error);
    bool SimStatus(int& status, int& error);
    bool Restart();
    // A code operation on the current modem (port 0) or on the modem of a
    // port (the Mobile Broadband service names its modem). found is false
    // when there is no such modem plugged in.
    CodeResult PinOperation(int port, PinOp op, int kind, const std::string& first, const std::string& second,
                            bool& found);

    int CurrentPort();

private:
    void RunStep(const emuscenario::TimelineStep& step);
    EmuModem* FindModem(int port);
    EmuModem* Current();                     // m_mutex held
    std::vector<PRODUCT_INFO> PluggedList(); // m_mutex held
    void RaiseList(std::vector<PRODUCT_INFO> list);
    void Raise(int code, void* data);

    std::shared_ptr<IEmuClock> m_pClock;
    std::mutex m_mutex;
    std::vector<EmuModem> m_lstModems;
    std::vector<int> m_lstPlugOrder; // ports plugged in, in order of plugging
    std::vector<emuscenario::TimelineStep> m_lstTimeline;
    int m_iCurrentPort = 0;
    std::atomic<IDeviceEvent*> m_pSink{nullptr};
    std::unique_ptr<IModemDatabase> m_pDatabase;
    CEmuCommand m_command;
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bAutoStart{false};
    std::function<void(CEmuDetectDev*)> m_fnOnRelease;
    CEventPump m_pump; // last: its thread ends before the rest goes
};

} // namespace emudev
