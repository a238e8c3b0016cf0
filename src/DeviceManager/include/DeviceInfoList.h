// The list of devices of the last device-list event, with a cursor.
#pragma once

#include <string>
#include <vector>

#include "DeviceInfo.h" // IDeviceInfo, from include/
#include "Platform/Thread.h"

struct ST_DeviceItem {
    int iPort;
    int iExtra;
    std::string strDeviceId;
};

class CDeviceInfo : public IDeviceInfo {
public:
    CDeviceInfo();
    CDeviceInfo(const CDeviceInfo&) = delete;
    CDeviceInfo& operator=(const CDeviceInfo&) = delete;

    int GetCount() override;
    // Readers off the list answer "", 0 and 0.
    const char* GetDeviceId() override;
    int GetPort() override;
    bool MoveFirst() override;
    bool MoveNext() override;
    void AddDevice(const char* deviceId, int port, int extra) override;

    int GetExtra();
    void Clear();

private:
    const ST_DeviceItem* Current() const;

    int m_iCursor = 0;
    std::vector<ST_DeviceItem> m_vecDevice;
    JMutex m_mutex;
};
