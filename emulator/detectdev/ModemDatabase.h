// Where a plugged modem shows up besides the device list: the emulated
// device database (ports, network adapter, control device) and, for a WWAN
// modem, the emulated Mobile Broadband service.
#pragma once

#include <memory>

#include "Scenario.h"

namespace emudev {

class CEmuDetectDev;

class IModemDatabase {
public:
    virtual ~IModemDatabase() = default;
    virtual void AddModem(const emuscenario::ModemConfig& modem) = 0;
    virtual void RemoveModem(const emuscenario::ModemConfig& modem) = 0;
};

// The database of the emulated operating system; the PIN requests of its
// Mobile Broadband service are answered by the given detection object.
std::unique_ptr<IModemDatabase> CreateOsModemDatabase(CEmuDetectDev& owner);

} // namespace emudev
