#include "MultiDeviceInfo.h"

#include <stdexcept>

#include "MultiDeviceMgrImpl.h"

CMultiDeviceInfo::CMultiDeviceInfo(CMultiDeviceMgrImpl* owner) : m_pOwner(owner)
{
    if (!m_pOwner)
        throw std::invalid_argument("CMultiDeviceInfo needs its owner");
}

// Each answer goes through the owner's interface table, as a subscriber's own
// call would.
const char* CMultiDeviceInfo::GetDeviceName()
{
    return static_cast<IMultiDeviceMgr*>(m_pOwner)->GetDeviceName();
}

const char* CMultiDeviceInfo::GetOperatorName()
{
    return static_cast<IMultiDeviceMgr*>(m_pOwner)->GetOperatorName();
}

int CMultiDeviceInfo::GetDeviceKind()
{
    return static_cast<IMultiDeviceMgr*>(m_pOwner)->GetDeviceKind();
}
