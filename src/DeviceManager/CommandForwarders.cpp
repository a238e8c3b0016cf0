// The command object and the operations of the device manager that are
// passed on to it or to the detection object.
#include "DeviceMgrImpl.h"

// The command object as the module hands it out; asked anew on every call
// (the module keeps the object).
IUniComm* CDeviceMgrImpl::CommandFace()
{
    try {
        return m_pDetectDev ? m_pDetectDev->CreateUniCommInstance() : nullptr;
    } catch (...) {
        Log(2, __LINE__, "GetCheckSimRequireInstance exception!");
        return nullptr;
    }
}

// The SIM face of the command object, reached by a checked conversion.
ICheckSimRequire* CDeviceMgrImpl::GetCheckSimRequireInstance()
{
    IUniComm* comm = CommandFace();
    return comm ? dynamic_cast<ICheckSimRequire*>(comm) : nullptr;
}

// Unlike the other forwarders here, this one takes m_stateMutex and reads m_bExiting under it, so
// once shutdown has begun the caller gets null instead of the command object.
IUniComm* CDeviceMgrImpl::GetUniCommInstance()
{
    try {
        JMutexAutoLock lock(m_stateMutex);
        if (m_bExiting.load())
            return nullptr;
        return CommandFace();
    } catch (...) {
        Log(2, __LINE__, "GetUniCommInstance exception!");
        return nullptr;
    }
}

// 0 stands for no port: there is no detection object, it has no current product, or the query
// threw.
int CDeviceMgrImpl::GetCurrentDevicePort()
{
    try {
        if (!m_pDetectDev)
            return 0;
        PRODUCT_INFO product{};
        if (!m_pDetectDev->GetCurrentProduct(&product))
            return 0;
        return product.iPort;
    } catch (...) {
        Log(2, __LINE__, "GetCurrentDevicePort exception!");
        return 0;
    }
}

bool CDeviceMgrImpl::GetPinState(unsigned char* state, unsigned char* second, char* text, int* error)
{
    try {
        ICheckSimRequire* sim = GetCheckSimRequireInstance();
        // Without a SIM face the answer is false and no out-parameter is written here, so the
        // caller must not read them then.
        return sim ? sim->GetPinState(state, second, text, error) : false;
    } catch (...) {
        Log(2, __LINE__, "GetPinState exception!");
        return false;
    }
}

bool CDeviceMgrImpl::EnterSimCode(int kind, const char* code, int* result)
{
    try {
        ICheckSimRequire* sim = GetCheckSimRequireInstance();
        // A false answer leaves m_bPinPending set, so a later entry that succeeds can still finish
        // initialisation. On success the exchange reads and clears the flag in one step, so two
        // calls at once cannot both start the completion thread.
        if (!sim || !sim->EnterSimCode(kind, code, result))
            return false;
        // Initialisation waited for this code: finish it on the completion thread.
        if (m_bPinPending.exchange(false))
            StartCompleteThread();
        return true;
    } catch (...) {
        Log(2, __LINE__, "EnterSimCode exception!");
        return false;
    }
}

bool CDeviceMgrImpl::GetPinInfo(int kind, unsigned char* pinAttempts, void*, unsigned char* pukAttempts,
                                int* pinEnabled, int* error)
{
    try {
        // GetPinInfo is called on IUniComm itself, so no conversion to the SIM face is needed. The
        // unnamed pointer argument is ignored.
        IUniComm* comm = CommandFace();
        return comm ? comm->GetPinInfo(static_cast<unsigned char>(kind), pinAttempts, pukAttempts, pinEnabled, error)
                    : false;
    } catch (...) {
        Log(2, __LINE__, "GetPinInfo exception!");
        return false;
    }
}

int CDeviceMgrImpl::GetCardType()
{
    try {
        ICheckSimRequire* sim = GetCheckSimRequireInstance();
        // 3 is kCardTypeUndecided. Answering 0 for a missing command object would count as a SIM
        // card.
        return sim ? sim->GetCardType() : 3;
    } catch (...) {
        Log(2, __LINE__, "GetCardType exception!");
        return 3;
    }
}

int CDeviceMgrImpl::QueryDeviceKind(const char* deviceId)
{
    try {
        // 3 is returned both without a detection object and after an exception, so a caller cannot
        // tell the two apart.
        return m_pDetectDev ? m_pDetectDev->GetDeviceKind(deviceId) : 3;
    } catch (...) {
        Log(2, __LINE__, "QueryDeviceKind exception!");
        return 3;
    }
}

bool CDeviceMgrImpl::RestartDevice()
{
    try {
        Log(1, __LINE__, "RestartDevice");
        IUniComm* comm = CommandFace();
        if (!comm)
            return false;
        // The result code Restart writes is dropped here; the caller learns only its true or false
        // answer.
        int result = 0;
        return comm->Restart(&result);
    } catch (...) {
        Log(2, __LINE__, "RestartDevice exception!");
        return false;
    }
}
