// The modem of the sequence fuzzer: the scripted detection module answering
// from one SIM card (the emulator's card model) and a few knobs that the
// input turns: the activation's answer, the SIM status, failures of the
// status and code queries, the SIM-lock state and whether the SIM is ready.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "FakeDetectDev.h"
#include "Scenario.h"
#include "SequenceTimeline.h"
#include "SimCard.h"

namespace seqfuzz {

// Ties a scripted command object to one simulated card. Script fills the fake's callbacks with
// lambdas that capture this, so the modem must outlive every call into the fake. The card is used
// only under m_mutex, because the plug-in's worker threads and the fuzzer's thread both reach it;
// the knobs are atomics, so the fuzzer can turn them without that lock.
class Modem {
public:
    Modem(Timeline& timeline, const emuscenario::ModemConfig& config) : m_timeline(timeline), m_card(config.Card())
    {
        // Called from the body, when each member that the callbacks use has been built.
        Script();
    }

    // The session hands this to SetFakeDetectDev and raises its device events through it.
    testsupport::FakeDetectDev fake;

    std::atomic<int> m_nActivate{1};       // ActivateDevice's answer: 0 fails, 1 ok, 2 in use
    std::atomic<int> m_nCardType{0};       // 1: a UIM card
    std::atomic<int> m_nSimStatus{7};      // what GetSimStatus reports for a present card
    std::atomic<int> m_nStatusError{0};    // non-zero: GetSimStatus fails with it
    std::atomic<int> m_nRequestError{0};   // non-zero: QueryPinRequest fails with it
    std::atomic<int> m_nLockState{0};      // AutoCheckSimLock's state
    std::atomic<bool> m_bSimReady{true};   // IsSimReady
    std::atomic<bool> m_bCodeFails{false}; // the code operations answer false

    void RemoveCard()
    {
        // The callbacks take the same lock, so a card operation under way ends before the card is
        // gone.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_card.Remove();
    }
    void InsertCard()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_card.Insert();
    }

private:
    // A null code reaches the card as an empty one; std::string must not be built from a null
    // pointer.
    static std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

    // Writes the outcome of a code operation; its answer.
    bool Outcome(const emudev::CodeResult& result, unsigned char* attempts, int* code)
    {
        // Clamped before the cast to a byte: without it a count of -1 would be reported as 255.
        if (attempts)
            *attempts = static_cast<unsigned char>(std::max(0, result.nAttemptsLeft));
        if (code)
            *code = result.nError;
        // The knob changes the answer only. The card has already carried out the operation, and
        // the attempts and error written above are the card's own, so a PIN change can take effect
        // and still be answered with false.
        return result.bOk && !m_bCodeFails.load();
    }

    void Script()
    {
        testsupport::FakeCommand& c = fake.command;
        fake.activateDevice = [this](const PRODUCT_INFO*) {
            // Comes first, so that readiness counts as closed before the plug-in sees the answer.
            // The timeline takes and releases its own lock here, so the two locks are never held
            // together.
            m_timeline.Activated();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_card.PowerOn();
            // An answer of 0 or 2 leaves the same traces as 1: the timeline is reset and the card
            // powered on.
            return m_nActivate.load();
        };
        c.cardType = [this] { return m_nCardType.load(); };
        c.isSimReady = [this] { return m_bSimReady.load(); };
        c.getSimStatus = [this](int* status, int* error) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Read once, so that the error written and the answer agree even if the knob is turned
            // during the call.
            const int failure = m_nStatusError.load();
            if (error)
                *error = failure;
            if (failure)
                return false;
            // The knob replaces the status of a present card only; without a card the card model's
            // own status is reported.
            if (status)
                *status = m_card.IsPresent() ? m_nSimStatus.load() : m_card.Status();
            return true;
        };
        c.queryPinRequest = [this](int, int* value, int* error) {
            std::lock_guard<std::mutex> lock(m_mutex);
            const int failure = m_nRequestError.load();
            if (error)
                *error = failure;
            if (failure)
                return false;
            // Follows the card's code state, not m_nSimStatus, so an input can make the two
            // queries contradict each other.
            if (value)
                *value = m_card.State() == emudev::CodeState::Ready ? 8 : 1;
            return true;
        };
        c.getPinState = [this](unsigned char* state, unsigned char* second, char* text, int* error) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (state)
                *state = static_cast<unsigned char>(m_card.State());
            // This byte carries the attempts left on lock 0, not a second state.
            if (second)
                *second = static_cast<unsigned char>(m_card.Lock(0).nAttempts);
            if (text)
                *text = '\0';
            if (error)
                *error = 0;
            return true;
        };
        c.getPinInfo = [this](unsigned char kind, unsigned char* pin, unsigned char* puk, int* enabled, int* error) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Kind 1 selects lock 1 and any other kind lock 0, so kind 7 reads lock 0. Verifying,
            // changing and unblocking pass the kind to the card unchanged instead.
            const emudev::CodeLock& l = m_card.Lock(kind == 1 ? 1 : 0);
            if (pin)
                *pin = static_cast<unsigned char>(l.nAttempts);
            if (puk)
                *puk = static_cast<unsigned char>(l.nPukAttempts);
            if (enabled)
                *enabled = m_card.IsPinEnabled() ? 1 : 0;
            if (error)
                *error = 0;
            return true;
        };
        c.verifyPin = [this](unsigned char kind, const char* pin, unsigned char* attempts, int* code) {
            std::lock_guard<std::mutex> lock(m_mutex);
            return Outcome(m_card.Verify(kind, Text(pin)), attempts, code);
        };
        c.enterSimCode = [this](int kind, const char* code, int* result) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Folds the kind to 0 or 1 as getPinInfo does. This call has no output for the
            // attempts left, hence the null.
            return Outcome(m_card.Verify(kind == 1 ? 1 : 0, Text(code)), nullptr, result);
        };
        c.changePin = [this](unsigned char kind, const char* oldPin, const char* newPin, int* code) {
            std::lock_guard<std::mutex> lock(m_mutex);
            return Outcome(m_card.Change(kind, Text(oldPin), Text(newPin)), nullptr, code);
        };
        c.enablePin = [this](unsigned char, const char* pin, int* code) {
            std::lock_guard<std::mutex> lock(m_mutex);
            return Outcome(m_card.SetPinEnabled(Text(pin), true), nullptr, code);
        };
        c.disablePin = [this](unsigned char, const char* pin, int* code) {
            std::lock_guard<std::mutex> lock(m_mutex);
            return Outcome(m_card.SetPinEnabled(Text(pin), false), nullptr, code);
        };
        c.unblockPin = [this](unsigned char kind, const char* puk, const char* newPin, unsigned char* attempts,
                              int* code) {
            std::lock_guard<std::mutex> lock(m_mutex);
            return Outcome(m_card.Unblock(kind, Text(puk), Text(newPin)), attempts, code);
        };
        c.autoCheckSimLock = [this](int* state, unsigned char* flag, int* error) {
            // Needs no lock, as it reads an atomic and leaves the card alone.
            if (state)
                *state = m_nLockState.load();
            if (flag)
                *flag = 0;
            if (error)
                *error = 0;
            return true;
        };
    }

    // Not owned: the timeline must be built before the modem and outlive it.
    Timeline& m_timeline;
    std::mutex m_mutex;
    emudev::CSimCard m_card;
};

} // namespace seqfuzz
