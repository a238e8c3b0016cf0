// A scripted detection module for tests: the detection object and its one
// command object with both faces. Every call is recorded by name; the
// answers come from std::function members that a test sets before it starts
// the code under test. Default answers: every call succeeds with zeros.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "DetectDev.h"
// Most tests that script the module also give it an installation directory.
#include "FakeInstallDir.h"
#include "InterfaceStubs.h"

namespace testsupport {

class CallLog {
public:
    void Record(const std::string& name);
    std::vector<std::string> Calls();
    int Count(const std::string& name);
    // Index of the first call of that name, or -1.
    int IndexOf(const std::string& name);
    void Clear();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lstCalls;
};

class FakeCommand : public UniCommStub, public CheckSimRequireStub {
public:
    explicit FakeCommand(CallLog& calls) : m_calls(calls) {}

    // ICheckSimRequire
    bool IsSimReady() override;
    int GetCardType() override;
    void Reserved3() override { m_calls.Record("ICheckSimRequire::Reserved3"); }
    void Reserved4() override { m_calls.Record("ICheckSimRequire::Reserved4"); }
    bool GetPinState(unsigned char* state, unsigned char* second, char* text, int* error) override;
    bool EnterSimCode(int kind, const char* code, int* result) override;
    bool GetPortName(int kind, char* buffer, int* length) override;
    bool ReadSimRecord(unsigned char* record, int* word) override;

    // IUniComm
    void Reserved1() override { m_calls.Record("IUniComm::Reserved1"); }
    void Reserved2() override { m_calls.Record("IUniComm::Reserved2"); }
    bool QueryPinRequest(int zero, int* value, int* error) override;
    bool GetPinInfo(unsigned char kind, unsigned char* pinAttempts, unsigned char* pukAttempts, int* pinEnabled,
                    int* error) override;
    bool VerifyPin(unsigned char kind, const char* pin, unsigned char* attempts, int* code) override;
    bool ChangePin(unsigned char kind, const char* oldPin, const char* newPin, int* code) override;
    bool EnablePin(unsigned char kind, const char* pin, int* code) override;
    bool DisablePin(unsigned char kind, const char* pin, int* code) override;
    bool UnblockPin(unsigned char kind, const char* puk, const char* newPin, unsigned char* attempts,
                    int* code) override;
    bool AutoCheckSimLock(int* state, unsigned char* flag, int* error) override;
    bool GetSimStatus(int* status, int* error) override;
    bool ImsiDetach(int* result) override;
    bool Restart(int* result) override;
    bool GprsDetach(int zero, int* result) override;

    // Scripted answers.
    std::function<bool()> isSimReady;
    std::function<int()> cardType;
    std::function<bool(unsigned char*, unsigned char*, char*, int*)> getPinState;
    std::function<bool(int, const char*, int*)> enterSimCode;
    std::function<bool(int, char*, int*)> getPortName;
    std::function<bool(unsigned char*, int*)> readSimRecord;
    std::function<bool(int, int*, int*)> queryPinRequest;
    std::function<bool(unsigned char, unsigned char*, unsigned char*, int*, int*)> getPinInfo;
    std::function<bool(unsigned char, const char*, unsigned char*, int*)> verifyPin;
    std::function<bool(unsigned char, const char*, const char*, int*)> changePin;
    std::function<bool(unsigned char, const char*, int*)> enablePin;
    std::function<bool(unsigned char, const char*, int*)> disablePin;
    std::function<bool(unsigned char, const char*, const char*, unsigned char*, int*)> unblockPin;
    std::function<bool(int*, unsigned char*, int*)> autoCheckSimLock;
    std::function<bool(int*, int*)> getSimStatus;
    std::function<bool(int*)> imsiDetach;
    std::function<bool(int*)> restart;
    std::function<bool(int, int*)> gprsDetach;

private:
    CallLog& m_calls;
};

class FakeDetectDev : public DetectDevStub {
public:
    FakeDetectDev() : command(calls) {}

    IUniComm* CreateUniCommInstance() override;
    int GetDeviceKind(const char* deviceId) override;
    bool CheckSimRecord(const unsigned char* record) override;
    int ActivateDevice(const PRODUCT_INFO* device) override;
    void Reserved5() override { calls.Record("IDetectDev::Reserved5"); }
    bool GetCurrentProduct(PRODUCT_INFO* product) override;
    void SetEventSink(IDeviceEvent* sink) override;
    void Reserved8() override { calls.Record("IDetectDev::Reserved8"); }
    void Release() override;

    // Raises an event on the sink that the device manager set.
    bool Raise(int code, void* data);

    CallLog calls;
    FakeCommand command;
    std::atomic<IDeviceEvent*> sink{nullptr};
    std::atomic<bool> commandAvailable{true}; // false: CreateUniCommInstance gives null
    std::atomic<int> releases{0};

    std::function<int(const char*)> deviceKind;
    std::function<bool(const unsigned char*)> checkSimRecord;
    std::function<int(const PRODUCT_INFO*)> activateDevice;
    std::function<bool(PRODUCT_INFO*)> getCurrentProduct;
};

// The object that the test build of the DetectDev module hands out from
// DetectDevInstance (null: the module hands out null).
void SetFakeDetectDev(FakeDetectDev* fake);

} // namespace testsupport
