// The modems of a soak run behind the scripted detection module: each has a
// port and a SIM card (the emulator's card model); the command object
// answers for the modem that was activated last. A WWAN modem is also in the
// emulated device database while it is plugged in, so its PIN operations
// take the Mobile Broadband path.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "DetectDev.h"
#include "FakeDetectDev.h"
#include "SimCard.h"

namespace soak {

struct SoakModem {
    std::string strId;
    int iPort;
    std::string strPin; // empty: the PIN is not asked
    bool bWwan;
};

class SoakModems {
public:
    explicit SoakModems(const std::vector<SoakModem>& modems);

    testsupport::FakeDetectDev fake;

    // The first n modems are plugged in (the others are not): their records,
    // for a device list.
    std::vector<PRODUCT_INFO> Plug(size_t n);
    // No modem is plugged in.
    void UnplugAll();
    const std::vector<SoakModem>& Modems() const { return m_lstModems; }
    int CurrentPort();
    int Activations();

private:
    emudev::CSimCard& Current(); // under m_mutex
    void Script();

    std::vector<SoakModem> m_lstModems;
    std::mutex m_mutex;
    std::map<int, emudev::CSimCard> m_cards;
    std::map<int, int> m_databaseIds; // port -> modem of the device database, while plugged in
    int m_iCurrentPort = 0;
    int m_nActivations = 0;
};

} // namespace soak
