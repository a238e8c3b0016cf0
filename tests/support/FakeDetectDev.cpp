/*
 * Answers the calls of the detection interfaces from test scripts: each entry first records its
 * name, then either hands the whole call to its std::function member or, when none is set, fills
 * in a fixed answer. The detection object and its command share one CallLog, so a test can compare
 * the order of calls across the two. Raise goes the other way, from the test into the sink stored
 * by SetEventSink. A process-wide pointer connects one fake to the exported lookup function. Only
 * the log is guarded by a mutex, so scripts have to be in place before other threads call in.
 */
#include "FakeDetectDev.h"

#include <algorithm>

#include "TestOs.h"

namespace testsupport {

void CallLog::Record(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lstCalls.push_back(name);
}

// Returns a copy made under the lock, so a test can walk through it while worker threads go on
// recording.
std::vector<std::string> CallLog::Calls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lstCalls;
}

int CallLog::Count(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Matches whole names only: "GetPinState" does not count towards "GetPin".
    return static_cast<int>(std::count(m_lstCalls.begin(), m_lstCalls.end(), name));
}

// Meant for order checks: after SetEventSink, CreateUniCommInstance, GetSimStatus the last one has
// index 2. Compare two indexes only after ruling out -1, which would otherwise pass as "earlier",
// and not across a Clear, which restarts at 0.
int CallLog::IndexOf(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find(m_lstCalls.begin(), m_lstCalls.end(), name);
    return it == m_lstCalls.end() ? -1 : static_cast<int>(it - m_lstCalls.begin());
}

void CallLog::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lstCalls.clear();
}

bool FakeCommand::IsSimReady()
{
    m_calls.Record("IsSimReady");
    return isSimReady ? isSimReady() : true;
}

int FakeCommand::GetCardType()
{
    m_calls.Record("GetCardType");
    // The unscripted answer is 1, not zero.
    return cardType ? cardType() : 1;
}

bool FakeCommand::GetPinState(unsigned char* state, unsigned char* second, char* text, int* error)
{
    m_calls.Record("GetPinState");
    // A script replaces the defaults completely: none of the writes below happen, so it must set
    // the outputs itself and cope with null pointers. The other entries of this class work the
    // same way.
    if (getPinState)
        return getPinState(state, second, text, error);
    if (state)
        *state = 0;
    if (second)
        *second = 0;
    // Only the first byte is written, enough for an empty string; the rest of the caller's buffer
    // keeps its content.
    if (text)
        *text = '\0';
    if (error)
        *error = 0;
    return true;
}

bool FakeCommand::EnterSimCode(int kind, const char* code, int* result)
{
    m_calls.Record("EnterSimCode");
    if (enterSimCode)
        return enterSimCode(kind, code, result);
    if (result)
        *result = 0;
    return true;
}

bool FakeCommand::GetPortName(int kind, char* buffer, int* length)
{
    m_calls.Record("GetPortName");
    if (getPortName)
        return getPortName(kind, buffer, length);
    if (buffer)
        *buffer = '\0';
    if (length)
        *length = 0;
    return true;
}

bool FakeCommand::ReadSimRecord(unsigned char* record, int* word)
{
    m_calls.Record("ReadSimRecord");
    if (readSimRecord)
        return readSimRecord(record, word);
    // Clears 24 bytes, so a caller that passes a record must provide at least that much room.
    if (record)
        std::fill(record, record + 24, 0);
    if (word)
        *word = 0;
    return true;
}

bool FakeCommand::QueryPinRequest(int zero, int* value, int* error)
{
    m_calls.Record("QueryPinRequest");
    if (queryPinRequest)
        return queryPinRequest(zero, value, error);
    if (value)
        *value = 0;
    if (error)
        *error = 0;
    return true;
}

bool FakeCommand::GetPinInfo(unsigned char kind, unsigned char* pinAttempts, unsigned char* pukAttempts,
                             int* pinEnabled, int* error)
{
    m_calls.Record("GetPinInfo");
    if (getPinInfo)
        return getPinInfo(kind, pinAttempts, pukAttempts, pinEnabled, error);
    // Without a script every kind gets the same answer: 3 and 10 attempts, PIN not enabled.
    // EnablePin and DisablePin keep no state, so they don't change what is reported here.
    if (pinAttempts)
        *pinAttempts = 3;
    if (pukAttempts)
        *pukAttempts = 10;
    if (pinEnabled)
        *pinEnabled = 0;
    if (error)
        *error = 0;
    return true;
}

bool FakeCommand::VerifyPin(unsigned char kind, const char* pin, unsigned char* attempts, int* code)
{
    m_calls.Record("VerifyPin");
    if (verifyPin)
        return verifyPin(kind, pin, attempts, code);
    // The PIN is not looked at and no attempt is used up: ten calls in a row all report 3 with
    // code 0. A test of a wrong PIN needs a script that counts down.
    if (attempts)
        *attempts = 3;
    if (code)
        *code = 0;
    return true;
}

bool FakeCommand::ChangePin(unsigned char kind, const char* oldPin, const char* newPin, int* code)
{
    m_calls.Record("ChangePin");
    // The new PIN is not remembered; a later VerifyPin accepts whatever it is given unless
    // scripted.
    if (changePin)
        return changePin(kind, oldPin, newPin, code);
    if (code)
        *code = 0;
    return true;
}

bool FakeCommand::EnablePin(unsigned char kind, const char* pin, int* code)
{
    m_calls.Record("EnablePin");
    if (enablePin)
        return enablePin(kind, pin, code);
    if (code)
        *code = 0;
    return true;
}

bool FakeCommand::DisablePin(unsigned char kind, const char* pin, int* code)
{
    m_calls.Record("DisablePin");
    if (disablePin)
        return disablePin(kind, pin, code);
    if (code)
        *code = 0;
    return true;
}

bool FakeCommand::UnblockPin(unsigned char kind, const char* puk, const char* newPin, unsigned char* attempts,
                             int* code)
{
    m_calls.Record("UnblockPin");
    if (unblockPin)
        return unblockPin(kind, puk, newPin, attempts, code);
    // Reports 10, the same figure that GetPinInfo gives for pukAttempts by default, not the 3 of
    // VerifyPin.
    if (attempts)
        *attempts = 10;
    if (code)
        *code = 0;
    return true;
}

bool FakeCommand::AutoCheckSimLock(int* state, unsigned char* flag, int* error)
{
    m_calls.Record("AutoCheckSimLock");
    if (autoCheckSimLock)
        return autoCheckSimLock(state, flag, error);
    if (state)
        *state = 0;
    if (flag)
        *flag = 0;
    if (error)
        *error = 0;
    return true;
}

bool FakeCommand::GetSimStatus(int* status, int* error)
{
    m_calls.Record("GetSimStatus");
    if (getSimStatus)
        return getSimStatus(status, error);
    if (status)
        *status = 0;
    if (error)
        *error = 0;
    return true;
}

bool FakeCommand::ImsiDetach(int* result)
{
    m_calls.Record("ImsiDetach");
    if (imsiDetach)
        return imsiDetach(result);
    if (result)
        *result = 0;
    return true;
}

bool FakeCommand::Restart(int* result)
{
    m_calls.Record("Restart");
    if (restart)
        return restart(result);
    if (result)
        *result = 0;
    return true;
}

bool FakeCommand::GprsDetach(int zero, int* result)
{
    m_calls.Record("GprsDetach");
    if (gprsDetach)
        return gprsDetach(zero, result);
    if (result)
        *result = 0;
    return true;
}

IUniComm* FakeDetectDev::CreateUniCommInstance()
{
    calls.Record("CreateUniCommInstance");
    // Hands out the same member object on every call; it lives as long as this fake and the caller
    // gets no ownership.
    return commandAvailable ? static_cast<IUniComm*>(&command) : nullptr;
}

int FakeDetectDev::GetDeviceKind(const char* deviceId)
{
    calls.Record("GetDeviceKind");
    return deviceKind ? deviceKind(deviceId) : 0;
}

bool FakeDetectDev::CheckSimRecord(const unsigned char* record)
{
    calls.Record("CheckSimRecord");
    return checkSimRecord ? checkSimRecord(record) : true;
}

int FakeDetectDev::ActivateDevice(const PRODUCT_INFO* device)
{
    calls.Record("ActivateDevice");
    // Unscripted activation answers 1 for any device, null included, since the pointer is not
    // read.
    return activateDevice ? activateDevice(device) : 1;
}

bool FakeDetectDev::GetCurrentProduct(PRODUCT_INFO* product)
{
    calls.Record("GetCurrentProduct");
    if (getCurrentProduct)
        return getCurrentProduct(product);
    // Unlike the other entries this one fails by default and leaves *product untouched; a test
    // that needs a current product has to script it.
    return false;
}

void FakeDetectDev::SetEventSink(IDeviceEvent* s)
{
    calls.Record("SetEventSink");
    // Atomic because a test may call Raise on a different thread from the one that sets the sink.
    // Null detaches it.
    sink.store(s);
}

void FakeDetectDev::Release()
{
    calls.Record("Release");
    // Only counts. The test owns the object and can still read its log and counters after the code
    // under test has released it.
    ++releases;
}

bool FakeDetectDev::Raise(int code, void* data)
{
    // Loaded once, so the null test and the call use the same pointer even if SetEventSink changes
    // it in between. The sink has to stay alive until the call returns. Without a sink the result
    // is false.
    IDeviceEvent* s = sink.load();
    return s ? s->OnDeviceEvent(code, data) : false;
}

namespace {
std::atomic<FakeDetectDev*> g_pFake{nullptr};
} // namespace

void SetFakeDetectDev(FakeDetectDev* fake)
{
    // Stores the bare pointer without taking ownership, so a test should set null again before its
    // fake goes out of scope.
    g_pFake.store(fake);
}

} // namespace testsupport

// Looked up by the test DetectDev module in the test executable.
DMP_TEST_EXPORT IDetectDev* TestDetectDevInstance()
{
    return testsupport::g_pFake.load();
}
