// The detection module's side of the boundary: its product record, its
// event sink, the detection object and the two faces of its command object.
#pragma once

#include <cstddef>

// Fixes the binary contract between the plug-in and the detection module: plain records with set
// layouts, and abstract classes whose methods are found by their position in the virtual table.
// The plug-in gives IDetectDev a sink and receives codes with untyped data through it, while
// commands to the modem go through the object from CreateUniCommInstance. Methods report by a bool
// or int result and fill out-parameters owned by the caller. Adding, removing or reordering a
// virtual method, or a record's fields, breaks modules already built.
struct PRODUCT_INFO {
    char szDeviceId[128];
    int iPort;
    int iExtra;
};
// 128 id bytes and two 4-byte integers make 136 with no padding; a changed field or type stops the
// build here instead of shifting data between modules.
static_assert(sizeof(PRODUCT_INFO) == 136, "PRODUCT_INFO is 136 bytes on the boundary");
static_assert(offsetof(PRODUCT_INFO, iPort) == 128 && offsetof(PRODUCT_INFO, iExtra) == 132,
              "PRODUCT_INFO field offsets are fixed");

// Data of device event 20107.
struct PRODUCT_LIST {
    // Unlike PRODUCT_INFO, this record's size follows the pointer width: 8 bytes with 4-byte
    // pointers, 16 with 8-byte ones, where padding follows iCount.
    int iCount;
    PRODUCT_INFO* pProducts;
};

class IDeviceEvent {
public:
    // The code decides what data points to, so a receiver must check the code before casting.
    virtual bool OnDeviceEvent(int code, void* data) = 0; // 1
};

class IUniComm;

// Not derived from IBaseInterface: Release stands at position 9 here, not 1, so a pointer to this
// object must not be cast to the root interface.
class IDetectDev {
public:
    virtual IUniComm* CreateUniCommInstance() = 0;                // 1
    virtual int GetDeviceKind(const char* deviceId) = 0;          // 2
    // No length is passed, so the caller must supply all 24 bytes, the size ReadSimRecord fills.
    virtual bool CheckSimRecord(const unsigned char* record) = 0; // 3 (24-byte record)
    virtual int ActivateDevice(const PRODUCT_INFO* device) = 0;   // 4
    virtual void Reserved5() = 0;                                 // 5
    virtual bool GetCurrentProduct(PRODUCT_INFO* product) = 0;    // 6
    virtual void SetEventSink(IDeviceEvent* sink) = 0;            // 7
    virtual void Reserved8() = 0;                                 // 8
    virtual void Release() = 0;                                   // 9
};

// Unrelated to IUniComm in the type system, with a different table. Going from one face to the
// other takes a dynamic_cast on an object that implements both; reinterpreting the pointer would
// call the wrong methods.
class ICheckSimRequire {
public:
    virtual bool IsSimReady() = 0;                                                                     // 1
    virtual int GetCardType() = 0;                                                                     // 2
    virtual void Reserved3() = 0;                                                                      // 3
    virtual void Reserved4() = 0;                                                                      // 4
    virtual bool GetPinState(unsigned char* state, unsigned char* second, char* text, int* error) = 0; // 5
    virtual bool EnterSimCode(int kind, const char* code, int* result) = 0;                            // 6
    virtual bool GetPortName(int kind, char* buffer /*260 bytes*/, int* length) = 0;                   // 7
    // Eleven placeholders, 8 to 18, keep ReadSimRecord at position 19.
    virtual void Reserved8() = 0;
    virtual void Reserved9() = 0;
    virtual void Reserved10() = 0;
    virtual void Reserved11() = 0;
    virtual void Reserved12() = 0;
    virtual void Reserved13() = 0;
    virtual void Reserved14() = 0;
    virtual void Reserved15() = 0;
    virtual void Reserved16() = 0;
    virtual void Reserved17() = 0;
    virtual void Reserved18() = 0;
    virtual bool ReadSimRecord(unsigned char* record /*24 bytes*/, int* word) = 0; // 19
};

class IUniComm {
public:
    virtual void Reserved1() = 0;
    virtual void Reserved2() = 0;
    virtual bool QueryPinRequest(int zero, int* value, int* error) = 0; // 3
    // The kind is one byte here, while IDeviceMgr::GetPinInfo takes an int and has an extra
    // pointer between the two attempt counters.
    virtual bool GetPinInfo(unsigned char kind, unsigned char* pinAttempts, unsigned char* pukAttempts, int* pinEnabled,
                            int* error) = 0;                                                             // 4
    virtual bool VerifyPin(unsigned char kind, const char* pin, unsigned char* attempts, int* code) = 0; // 5
    virtual bool ChangePin(unsigned char kind, const char* oldPin, const char* newPin, int* code) = 0;   // 6
    virtual bool EnablePin(unsigned char kind, const char* pin, int* code) = 0;                          // 7
    virtual bool DisablePin(unsigned char kind, const char* pin, int* code) = 0;                         // 8
    virtual bool UnblockPin(unsigned char kind, const char* puk, const char* newPin, unsigned char* attempts,
                            int* code) = 0;                                         // 9
    virtual bool AutoCheckSimLock(int* state, unsigned char* flag, int* error) = 0; // 10
    // Placeholders 11 to 34 keep GetSimStatus at position 35; dropping one would shift all later
    // calls.
    virtual void Reserved11() = 0;
    virtual void Reserved12() = 0;
    virtual void Reserved13() = 0;
    virtual void Reserved14() = 0;
    virtual void Reserved15() = 0;
    virtual void Reserved16() = 0;
    virtual void Reserved17() = 0;
    virtual void Reserved18() = 0;
    virtual void Reserved19() = 0;
    virtual void Reserved20() = 0;
    virtual void Reserved21() = 0;
    virtual void Reserved22() = 0;
    virtual void Reserved23() = 0;
    virtual void Reserved24() = 0;
    virtual void Reserved25() = 0;
    virtual void Reserved26() = 0;
    virtual void Reserved27() = 0;
    virtual void Reserved28() = 0;
    virtual void Reserved29() = 0;
    virtual void Reserved30() = 0;
    virtual void Reserved31() = 0;
    virtual void Reserved32() = 0;
    virtual void Reserved33() = 0;
    virtual void Reserved34() = 0;
    virtual bool GetSimStatus(int* status, int* error) = 0; // 35
    virtual void Reserved36() = 0;
    virtual void Reserved37() = 0;
    virtual void Reserved38() = 0;
    virtual bool ImsiDetach(int* result) = 0; // 39
    virtual void Reserved40() = 0;
    virtual bool Restart(int* result) = 0; // 41
    virtual void Reserved42() = 0;
    virtual void Reserved43() = 0;
    virtual void Reserved44() = 0;
    virtual void Reserved45() = 0;
    virtual bool GprsDetach(int zero, int* result) = 0; // 46
};
