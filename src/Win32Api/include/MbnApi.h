// The Windows Mobile Broadband API as this system uses it: our own
// declarations of the published interfaces (operations in the published
// table order), their identifiers and the PIN types and records. The same
// declarations serve the Windows build, whose SDK for this compiler has no
// header of its own for this API.
#pragma once

#include "Win32Api.h"

enum MBN_PIN_TYPE {
    MBN_PIN_TYPE_NONE = 0,
    MBN_PIN_TYPE_CUSTOM = 1,
    MBN_PIN_TYPE_PIN1 = 2,
    MBN_PIN_TYPE_PIN2 = 3,
    MBN_PIN_TYPE_DEVICE_SIM_PIN = 4,
    MBN_PIN_TYPE_DEVICE_FIRST_SIM_PIN = 5,
    MBN_PIN_TYPE_NETWORK_PIN = 6,
    MBN_PIN_TYPE_NETWORK_SUBSET_PIN = 7,
    MBN_PIN_TYPE_SVC_PROVIDER_PIN = 8,
    MBN_PIN_TYPE_CORPORATE_PIN = 9,
    MBN_PIN_TYPE_SUBSIDY_LOCK = 10,
};

enum MBN_PIN_STATE {
    MBN_PIN_STATE_NONE = 0,
    MBN_PIN_STATE_ENTER = 1,
    MBN_PIN_STATE_UNBLOCK = 2,
};

enum MBN_PIN_FORMAT { MBN_PIN_FORMAT_NONE = 0, MBN_PIN_FORMAT_NUMERIC = 1, MBN_PIN_FORMAT_ALPHANUMERIC = 2 };
enum MBN_PIN_MODE { MBN_PIN_MODE_ENABLED = 1, MBN_PIN_MODE_DISABLED = 2 };
enum MBN_READY_STATE { MBN_READY_STATE_OFF = 0, MBN_READY_STATE_INITIALIZED = 1 };
enum MBN_CONNECTION_MODE { MBN_CONNECTION_MODE_PROFILE = 0, MBN_CONNECTION_MODE_TMP_PROFILE = 1 };
enum MBN_ACTIVATION_STATE { MBN_ACTIVATION_STATE_NONE = 0, MBN_ACTIVATION_STATE_ACTIVATED = 1 };
enum MBN_VOICE_CALL_STATE { MBN_VOICE_CALL_STATE_NONE = 0 };

struct MBN_PIN_INFO {
    MBN_PIN_STATE pinState;
    MBN_PIN_TYPE pinType;
    ULONG attemptsRemaining;
};

// Records of operations that this system never calls; declared only so that
// the tables keep their published shape.
struct MBN_INTERFACE_CAPS;
struct MBN_PROVIDER;
class IMbnSubscriberInformation;

class IMbnConnection;
class IMbnPinManager;

class IMbnInterface : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE get_InterfaceID(BSTR* interfaceId) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInterfaceCapability(MBN_INTERFACE_CAPS* caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSubscriberInformation(IMbnSubscriberInformation** info) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReadyState(MBN_READY_STATE* readyState) = 0;
    virtual HRESULT STDMETHODCALLTYPE InEmergencyMode(VARIANT_BOOL* emergencyMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHomeProvider(MBN_PROVIDER* homeProvider) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPreferredProviders(SAFEARRAY** providers) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPreferredProviders(SAFEARRAY* providers, ULONG* requestId) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVisibleProviders(ULONG* age, SAFEARRAY** providers) = 0;
    virtual HRESULT STDMETHODCALLTYPE ScanNetwork(ULONG* requestId) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnection(IMbnConnection** connection) = 0;
};

class IMbnInterfaceManager : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetInterface(LPCWSTR interfaceId, IMbnInterface** mbnInterface) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInterfaces(SAFEARRAY** mbnInterfaces) = 0;
};

class IMbnInterfaceManagerEvents : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE OnInterfaceArrival(IMbnInterface* newInterface) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnInterfaceRemoval(IMbnInterface* oldInterface) = 0;
};

class IMbnConnection : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE get_ConnectionID(BSTR* connectionId) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_InterfaceID(BSTR* interfaceId) = 0;
    virtual HRESULT STDMETHODCALLTYPE Connect(MBN_CONNECTION_MODE mode, LPCWSTR profile, ULONG* requestId) = 0;
    virtual HRESULT STDMETHODCALLTYPE Disconnect(ULONG* requestId) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionState(MBN_ACTIVATION_STATE* state, BSTR* profileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVoiceCallState(MBN_VOICE_CALL_STATE* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetActivationNetworkError(ULONG* networkError) = 0;
};

class IMbnConnectionManager : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetConnection(LPCWSTR connectionId, IMbnConnection** connection) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnections(SAFEARRAY** connections) = 0;
};

class IMbnPin : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE get_PinType(MBN_PIN_TYPE* pinType) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PinFormat(MBN_PIN_FORMAT* pinFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PinLengthMin(ULONG* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PinLengthMax(ULONG* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PinMode(MBN_PIN_MODE* pinMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE Enable(LPCWSTR pin, ULONG* requestId) = 0;
    virtual HRESULT STDMETHODCALLTYPE Disable(LPCWSTR pin, ULONG* requestId) = 0;
    virtual HRESULT STDMETHODCALLTYPE Enter(LPCWSTR pin, ULONG* requestId) = 0;
    virtual HRESULT STDMETHODCALLTYPE Change(LPCWSTR pin, LPCWSTR newPin, ULONG* requestId) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unblock(LPCWSTR puk, LPCWSTR newPin, ULONG* requestId) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPinManager(IMbnPinManager** pinManager) = 0;
};

class IMbnPinManager : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetPinList(SAFEARRAY** pinList) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPin(MBN_PIN_TYPE pinType, IMbnPin** pin) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPinState(ULONG* requestId) = 0;
};

class IMbnPinEvents : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE OnEnableComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestId,
                                                       HRESULT status) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnDisableComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestId,
                                                        HRESULT status) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnEnterComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestId,
                                                      HRESULT status) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnChangeComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestId,
                                                       HRESULT status) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnUnblockComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestId,
                                                        HRESULT status) = 0;
};

// Published identifiers.
inline constexpr CLSID CLSID_MbnInterfaceManager = {
    0xBDFEE05B, 0x4418, 0x11DD, {0x90, 0xED, 0x00, 0x1C, 0x25, 0x7C, 0xCF, 0xF1}};
inline constexpr CLSID CLSID_MbnConnectionManager = {
    0xBDFEE05C, 0x4418, 0x11DD, {0x90, 0xED, 0x00, 0x1C, 0x25, 0x7C, 0xCF, 0xF1}};
inline constexpr IID IID_IMbnInterface = {0xDCBBBAB6, 0x2001, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}};
inline constexpr IID IID_IMbnPinManager = {
    0xDCBBBAB6, 0x2005, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}};
inline constexpr IID IID_IMbnPin = {0xDCBBBAB6, 0x2007, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}};
inline constexpr IID IID_IMbnPinEvents = {0xDCBBBAB6, 0x2008, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}};
inline constexpr IID IID_IMbnConnection = {
    0xDCBBBAB6, 0x200D, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}};
inline constexpr IID IID_IMbnInterfaceManager = {
    0xDCBBBAB6, 0x201B, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}};
inline constexpr IID IID_IMbnInterfaceManagerEvents = {
    0xDCBBBAB6, 0x201C, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}};
inline constexpr IID IID_IMbnConnectionManager = {
    0xDCBBBAB6, 0x201D, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}};
