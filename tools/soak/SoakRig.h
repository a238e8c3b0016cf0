// The plug-in with both managers on the scripted modems, and one soak cycle:
// modems plugged in, a device chosen, the PIN entered (a wrong one first),
// PIN operations, a switch to another modem, off-line on and off, a storm
// of device events, and the modems unplugged.
#pragma once

#include <atomic>
#include <memory>

#include "DeviceMgr.h"
#include "MultiDeviceMgr.h"
#include "SoakHost.h"
#include "SoakModems.h"

class CDeviceMgrPluginImpl;
class CDeviceMgrImplTestAccess;

namespace soak {

// Counts what the subscribers of the device manager are told.
class SoakObserver : public IDeviceMgrEvent, public IDeviceInitializeEvent {
public:
    bool OnDeviceMgrEvent(int code, void*) override
    {
        ++m_nEvents;
        if (code == 20509)
            ++m_nReadies;
        return true;
    }
    bool OnDeviceInitializeEvent(int enNotify, intptr_t) override
    {
        if (enNotify == 13)
            ++m_nPinPrompts;
        return true;
    }
    std::atomic<long> m_nEvents{0};
    std::atomic<long> m_nReadies{0};
    std::atomic<long> m_nPinPrompts{0};
};

class SoakRig {
public:
    SoakRig();
    ~SoakRig();
    SoakRig(const SoakRig&) = delete;
    SoakRig& operator=(const SoakRig&) = delete;

    // One cycle; false when a device did not reach ready in it or the
    // device manager did not come to rest.
    bool Cycle(long index);
    // Waits (bounded, in real time) until no worker thread runs.
    bool Settle();
    // Releases the plug-in (also done by the destructor).
    void Release();

    long Events() const { return m_observer.m_nEvents.load(); }
    long PinPrompts() const { return m_observer.m_nPinPrompts.load(); }
    long LogRecords() const { return m_host.m_log.m_nRecords.load(); }

private:
    void RaiseList(size_t modems);
    void AnswerPin(const SoakModem& modem);
    void PinOperations(const SoakModem& modem);
    void Storm();
    const SoakModem& ModemAt(int port) const;

    SoakModems m_modems;
    SoakHost m_host;
    SoakObserver m_observer;
    CDeviceMgrPluginImpl* m_pPlugin = nullptr;
    IDeviceMgr* m_pDeviceMgr = nullptr;
    IMultiDeviceMgr* m_pMulti = nullptr;
    CDeviceMgrImpl* m_pDeviceMgrImpl = nullptr; // the plug-in's, while it lives
    long m_nPromptsAnswered = 0;
    bool m_bSettled = true;
};

} // namespace soak
