// The view of the current device handed to the multi-device manager's
// subscribers: it holds nothing of its own and asks its owner every time.
#pragma once

#include "MultiDeviceMgr.h"

class CMultiDeviceMgrImpl;

class CMultiDeviceInfo : public IMultiDeviceInfo {
public:
    // Throws std::invalid_argument for a null owner.
    explicit CMultiDeviceInfo(CMultiDeviceMgrImpl* owner);
    virtual ~CMultiDeviceInfo() = default;
    CMultiDeviceInfo(const CMultiDeviceInfo&) = delete;
    CMultiDeviceInfo& operator=(const CMultiDeviceInfo&) = delete;

    const char* GetDeviceName() override;
    const char* GetOperatorName() override;
    int GetDeviceKind() override;

private:
    CMultiDeviceMgrImpl* m_pOwner;
};
