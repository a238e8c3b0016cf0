// The plug-in object: the single object that CreatePlugin hands out.
#pragma once

#include <memory>

#include "BaseInterface.h"
#include "DeviceMgrPluginSdk.h"
#include "PluginHost.h"

class CDeviceMgrImpl;
class CMultiDeviceMgrImpl;

using dmp::kPluginId;
using dmp::kPluginName;
using dmp::kPluginVersion;

class CDeviceMgrPluginImpl final : public IBasePlugin, public IDestroyEvent {
public:
    // The singleton: created by the first call, the same object while it lives.
    // Null when it cannot be created (a later call tries again).
    static CDeviceMgrPluginImpl* Create();
    static CDeviceMgrPluginImpl* Instance();

    void Release() override;
    int GetLastErrorCode() override { return m_nLastError; }
    void SetHost(IPluginHost* host) override;
    bool Initialize() override;
    bool GetInterface(int number, IBaseInterface** out) override;
    int Uninitialize() override;
    const char* GetPluginId() override;
    int GetPluginVersion() override;
    const char* GetPluginName() override;
    bool IsReady() override { return true; }
    void OnDestroy() override {}

    CDeviceMgrImpl* DeviceMgr() const { return m_pDeviceMgr.get(); }
    CMultiDeviceMgrImpl* MultiDeviceMgr() const { return m_pMultiDeviceMgr.get(); }

private:
    CDeviceMgrPluginImpl();
    ~CDeviceMgrPluginImpl();
    // Logs once what the new device manager found missing in the installation.
    void ReportSetupProblems();

    IPluginHost* m_pHost = nullptr;
    int m_nLastError = 0;
    std::unique_ptr<CDeviceMgrImpl> m_pDeviceMgr;
    std::unique_ptr<CMultiDeviceMgrImpl> m_pMultiDeviceMgr;
};
