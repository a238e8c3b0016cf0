// Placeholder shape of the multi-device manager until it is built.
#pragma once

#include "MultiDeviceMgr.h"
#include "PluginHost.h"

class CDeviceMgrImpl;

class CMultiDeviceMgrImpl : public IMultiDeviceMgr {
public:
    explicit CMultiDeviceMgrImpl(CDeviceMgrImpl* deviceMgr) : m_pDeviceMgr(deviceMgr) {}
    virtual ~CMultiDeviceMgrImpl() = default;

    void SetHost(IPluginHost* host) { m_pHost = host; }

    void Release() override {}
    int GetLastErrorCode() override { return 0; }
    void Init() override {}
    void SetCurrentDevice(const char*, const char*, int) override {}
    const char* GetDeviceName() override { return ""; }
    const char* GetOperatorName() override { return ""; }
    const char* GetSubName() override { return ""; }
    int GetDeviceKind() override { return 0; }
    void RegisterMultiDeviceCallback(IMultiDeviceEvent*) override {}
    void UnRegisterMultiDeviceCallback(IMultiDeviceEvent*) override {}

private:
    CDeviceMgrImpl* m_pDeviceMgr;
    IPluginHost* m_pHost = nullptr;
};
