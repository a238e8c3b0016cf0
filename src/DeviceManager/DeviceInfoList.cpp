#include "DeviceInfoList.h"

CDeviceInfo::CDeviceInfo()
{
    m_mutex.Init();
}

const ST_DeviceItem* CDeviceInfo::Current() const
{
    if (m_iCursor < 0 || static_cast<size_t>(m_iCursor) >= m_vecDevice.size())
        return nullptr;
    return &m_vecDevice[static_cast<size_t>(m_iCursor)];
}

int CDeviceInfo::GetCount()
{
    JMutexAutoLock lock(m_mutex);
    return static_cast<int>(m_vecDevice.size());
}

const char* CDeviceInfo::GetDeviceId()
{
    JMutexAutoLock lock(m_mutex);
    const ST_DeviceItem* item = Current();
    return item ? item->strDeviceId.c_str() : "";
}

int CDeviceInfo::GetPort()
{
    JMutexAutoLock lock(m_mutex);
    const ST_DeviceItem* item = Current();
    return item ? item->iPort : 0;
}

int CDeviceInfo::GetExtra()
{
    JMutexAutoLock lock(m_mutex);
    const ST_DeviceItem* item = Current();
    return item ? item->iExtra : 0;
}

bool CDeviceInfo::MoveFirst()
{
    JMutexAutoLock lock(m_mutex);
    if (m_vecDevice.empty())
        return false;
    m_iCursor = 0;
    return true;
}

bool CDeviceInfo::MoveNext()
{
    JMutexAutoLock lock(m_mutex);
    if (m_iCursor < 0x7FFFFFFF)
        ++m_iCursor;
    return m_iCursor >= 0 && static_cast<size_t>(m_iCursor) < m_vecDevice.size();
}

void CDeviceInfo::AddDevice(const char* deviceId, int port, int extra)
{
    JMutexAutoLock lock(m_mutex);
    m_vecDevice.push_back(ST_DeviceItem{port, extra, deviceId ? std::string(deviceId) : std::string()});
}

void CDeviceInfo::Clear()
{
    JMutexAutoLock lock(m_mutex);
    m_vecDevice.clear();
    m_vecDevice.shrink_to_fit();
}
