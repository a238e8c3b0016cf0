/*
 * Answers the device-detection calls of a soak run from simulated SIM cards held in a map keyed by
 * port. The constructor builds the cards and installs lambdas on the fake; activating a device
 * moves the current port, and later PIN and port-name calls are answered for that modem. Lambdas
 * that read or move the current port hold the mutex, as do the two counters' getters. The lambdas
 * capture this, so the object must outlive every use of the fake.
 */
#include "SoakModems.h"

#include <algorithm>
#include <cstring>

#include "EmuDeviceDb.h"
#include "Platform/TextConv.h"
#include "Scenario.h"

namespace soak {

namespace {

// A null pointer becomes an empty string, because building a std::string from null is undefined.
std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}

// The friendly name of a modem's command port.
std::string CommandPort(int port)
{
    return "Soak Modem AT Interface (COM" + std::to_string(port) + ")";
}

// Spreads a card result over the out-parameters; either pointer may be null when the caller has no
// use for that value.
bool Outcome(const emudev::CodeResult& result, unsigned char* attempts, int* code)
{
    // Clamped at zero before narrowing: a count of -1 would otherwise wrap to 255 attempts.
    if (attempts)
        *attempts = static_cast<unsigned char>(std::max(0, result.nAttemptsLeft));
    if (code)
        *code = result.nError;
    return result.bOk;
}

} // namespace

SoakModems::SoakModems(const std::vector<SoakModem>& modems) : m_lstModems(modems)
{
    for (const SoakModem& m : m_lstModems) {
        emuscenario::ModemConfig config;
        config.strDeviceId = m.strId;
        config.iPort = m.iPort;
        config.bPinEnabled = !m.strPin.empty();
        if (!m.strPin.empty())
            config.strPin = m.strPin;
        // The port is the key and emplace keeps the first entry, so each modem needs a port of its
        // own.
        m_cards.emplace(m.iPort, emudev::CSimCard(config.Card()));
    }
    // The first modem answers until a device is activated.
    if (!m_lstModems.empty())
        m_iCurrentPort = m_lstModems.front().iPort;
    Script();
}

std::vector<PRODUCT_INFO> SoakModems::Plug(size_t n)
{
    std::vector<PRODUCT_INFO> records;
    for (size_t i = 0; i < n && i < m_lstModems.size(); ++i) {
        const SoakModem& m = m_lstModems[i];
        // Zero-filled, and the copy below stops one byte short, so a long id is cut but still
        // terminated.
        PRODUCT_INFO p{};
        std::strncpy(p.szDeviceId, m.strId.c_str(), sizeof p.szDeviceId - 1);
        p.iPort = m.iPort;
        records.push_back(p);
        // The id map doubles as the plugged-in mark: a repeated Plug without UnplugAll adds no
        // second database entry.
        if (m.bWwan && !m_databaseIds.count(m.iPort)) {
            emuos::EmuModemDesc desc;
            // The same text that getPortName gives for kind 3, so the database and the command
            // object name one port alike.
            desc.commandPortName = platform::Utf8ToWide(CommandPort(m.iPort));
            desc.adapterName = L"Soak Mobile Broadband Adapter";
            // Plugged into the same USB port again, a modem keeps its parent
            // prefix, and so its physical-device number.
            desc.parentPrefix = L"7&50A4C0DE&0";
            m_databaseIds[m.iPort] = emuos::AddModem(desc).modemId;
        }
    }
    return records;
}

void SoakModems::UnplugAll()
{
    for (const auto& entry : m_databaseIds)
        emuos::RemoveModem(entry.second);
    m_databaseIds.clear();
}

int SoakModems::CurrentPort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_iCurrentPort;
}

int SoakModems::Activations()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nActivations;
}

// Callers already hold the mutex, which is not recursive, so this must not lock it again. The
// lookup throws for a port without a card; activateDevice therefore checks the port before it
// moves to it.
emudev::CSimCard& SoakModems::Current()
{
    return m_cards.at(m_iCurrentPort);
}

void SoakModems::Script()
{
    testsupport::FakeCommand& c = fake.command;
    fake.activateDevice = [this](const PRODUCT_INFO* device) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A null or unknown device is refused and the previous modem stays current.
        if (!device || !m_cards.count(device->iPort))
            return 0;
        m_iCurrentPort = device->iPort;
        ++m_nActivations;
        // Must follow the port change, since Current() finds the card through it.
        Current().PowerOn();
        return 1;
    };
    c.cardType = [] { return 0; };
    c.getPortName = [this](int kind, char* buffer, int* length) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only kind 3 has a name; other kinds yield an empty string, length 0 and false.
        const std::string name = kind == 3 ? CommandPort(m_iCurrentPort) : std::string();
        if (buffer) {
            // The buffer must hold 260 bytes, as strncpy pads with zeros up to its limit. For port
            // 3 the name is 30 characters long.
            std::strncpy(buffer, name.c_str(), 259);
            buffer[259] = '\0';
        }
        if (length)
            *length = static_cast<int>(name.size());
        return kind == 3;
    };
    c.getSimStatus = [](int* status, int* error) {
        *status = 7;
        *error = 0;
        return true;
    };
    // Reports 8 once the card is ready and 1 in any other state, so the answer changes as soon as
    // a PIN is accepted.
    c.queryPinRequest = [this](int, int* value, int* error) {
        std::lock_guard<std::mutex> lock(m_mutex);
        *value = Current().State() == emudev::CodeState::Ready ? 8 : 1;
        *error = 0;
        return true;
    };
    c.getPinInfo = [this](unsigned char kind, unsigned char* pin, unsigned char* puk, int* enabled, int* error) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Kind 1 selects the second lock and every other kind the first.
        const emudev::CodeLock& l = Current().Lock(kind == 1 ? 1 : 0);
        if (pin)
            *pin = static_cast<unsigned char>(l.nAttempts);
        if (puk)
            *puk = static_cast<unsigned char>(l.nPukAttempts);
        if (enabled)
            *enabled = Current().IsPinEnabled() ? 1 : 0;
        if (error)
            *error = 0;
        return true;
    };
    c.verifyPin = [this](unsigned char kind, const char* pin, unsigned char* attempts, int* code) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return Outcome(Current().Verify(kind, Text(pin)), attempts, code);
    };
    c.changePin = [this](unsigned char kind, const char* oldPin, const char* newPin, int* code) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return Outcome(Current().Change(kind, Text(oldPin), Text(newPin)), nullptr, code);
    };
    // The kind is ignored, as the card's PIN request is switched by the PIN alone; disablePin does
    // the same.
    c.enablePin = [this](unsigned char, const char* pin, int* code) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return Outcome(Current().SetPinEnabled(Text(pin), true), nullptr, code);
    };
    c.disablePin = [this](unsigned char, const char* pin, int* code) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return Outcome(Current().SetPinEnabled(Text(pin), false), nullptr, code);
    };
}

} // namespace soak
