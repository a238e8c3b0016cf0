// The choice of the device to serve: the entry of the device record with
// the port asked for is initialised.
#include "DeviceMgrImpl.h"

#include <cstring>

bool CDeviceMgrImpl::SwitchToDevice(int port)
{
    try {
        // Same order as DeviceChang, which holds the init mutex while it
        // takes the device-list mutex.
        JMutexAutoLock initLock(m_initMutex);
        JMutexAutoLock listLock(m_deviceListMutex);
        if (!m_deviceInfo.MoveFirst())
            return false;
        do {
            if (m_deviceInfo.GetPort() == port) {
                PRODUCT_INFO product{};
                const char* id = m_deviceInfo.GetDeviceId();
                std::strncpy(product.szDeviceId, id ? id : "", kMaxDeviceIdChars);
                product.iPort = port;
                product.iExtra = m_deviceInfo.GetExtra();
                // A start refused because an initialisation still runs is
                // logged there; the request itself was made.
                InitDevice(&product);
                return true;
            }
        } while (m_deviceInfo.MoveNext());
        return false;
    } catch (...) {
        Log(2, __LINE__, "SwitchToDevice exception!");
        return false;
    }
}
