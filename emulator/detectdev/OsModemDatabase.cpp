// The plugged modems in the emulated operating system's device database.
// The Mobile Broadband service's PIN requests are answered from the same SIM
// card the command object uses, so both paths see one state.
#include <cstdio>
#include <map>
#include <mutex>

#include "EmuDetectDev.h"
#include "EmuDeviceDb.h"
#include "ModemDatabase.h"
#include "ModemIds.h"
#include "SimCardMbn.h"

namespace emudev {
namespace {

class COsModemDatabase : public IModemDatabase {
public:
    explicit COsModemDatabase(CEmuDetectDev& owner) : m_owner(owner)
    {
        emuos::SetPinRequestHook([this](const emuos::PinRequest& request) { return Answer(request); });
    }

    ~COsModemDatabase() override
    {
        emuos::SetPinRequestHook(nullptr);
        std::map<int, Entry> entries;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            entries.swap(m_lstEntries);
        }
        for (const auto& entry : entries)
            emuos::RemoveModem(entry.second.modemId);
    }

    void AddModem(const emuscenario::ModemConfig& modem) override
    {
        emuos::EmuModemDesc desc;
        wchar_t text[64];
        const unsigned int number = static_cast<unsigned int>(modem.iPort) & 0xFFFFu;
        desc.usbId = UsbIdOf(modem.iPort);
        swprintf(text, 64, L"6&51%04X&0", number);
        desc.parentPrefix = text;
        desc.commandPortName = Widen(modem.strCommandPort);
        desc.adapterName = Widen(modem.strAdapterName);
        desc.wwan = modem.bWwan;
        desc.pin.pin1 = modem.strPin;
        desc.pin.pin2 = modem.strPin2;
        desc.pin.puk1 = modem.strPuk;
        desc.pin.puk2 = modem.strPuk2;
        desc.pin.pin1Enabled = modem.bPinEnabled;
        desc.pin.pin1Attempts = modem.nPinAttempts;
        desc.pin.puk1Attempts = modem.nPukAttempts;
        desc.pin.pin2Attempts = modem.nPin2Attempts;
        desc.pin.puk2Attempts = modem.nPuk2Attempts;
        const emuos::EmuModemInfo info = emuos::AddModem(desc);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lstEntries[modem.iPort] = Entry{info.modemId, info.netCfgInstanceId};
    }

    void RemoveModem(const emuscenario::ModemConfig& modem) override
    {
        int modemId = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_lstEntries.find(modem.iPort);
            if (it == m_lstEntries.end())
                return;
            modemId = it->second.modemId;
            m_lstEntries.erase(it);
        }
        emuos::RemoveModem(modemId);
    }

private:
    struct Entry {
        int modemId;
        std::wstring interfaceId;
    };

    std::optional<emuos::PinCompletion> Answer(const emuos::PinRequest& request)
    {
        int port = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& entry : m_lstEntries) {
                if (entry.second.interfaceId == request.interfaceId)
                    port = entry.first;
            }
        }
        emuos::PinCompletion completion;
        completion.status = E_FAIL;
        const int kind = KindOfMbnPinType(request.pinType);
        if (port == 0 || kind < 0)
            return completion;
        PinOp op = PinOp::Verify;
        switch (request.operation) {
        case emuos::PinOperation::Enter:
            op = PinOp::Verify;
            break;
        case emuos::PinOperation::Change:
            op = PinOp::Change;
            break;
        case emuos::PinOperation::Unblock:
            op = PinOp::Unblock;
            break;
        case emuos::PinOperation::Enable:
            op = PinOp::Enable;
            break;
        case emuos::PinOperation::Disable:
            op = PinOp::Disable;
            break;
        }
        bool found = false;
        const CodeResult result =
            m_owner.PinOperation(port, op, kind, NarrowAscii(request.code), NarrowAscii(request.newCode), found);
        if (!found)
            return completion;
        completion.status = MbnStatusOf(result);
        completion.attemptsRemaining = static_cast<uint32_t>(result.nAttemptsLeft);
        return completion;
    }

    CEmuDetectDev& m_owner;
    std::mutex m_mutex;
    std::map<int, Entry> m_lstEntries; // port -> what the database holds for it
};

} // namespace

std::unique_ptr<IModemDatabase> CreateOsModemDatabase(CEmuDetectDev& owner)
{
    return std::make_unique<COsModemDatabase>(owner);
}

} // namespace emudev
