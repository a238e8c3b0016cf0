// Device event dispatch: the detection module's events, the subscriber
// lists and the device-event and completion threads.
#include "DeviceMgrImpl.h"

bool CDeviceMgrImpl::OnDeviceEvent(int, void*) { return false; }
void CDeviceMgrImpl::EventCallback(int, void*) {}
void CDeviceMgrImpl::ForwardIfReady(int, void*) {}
void CDeviceMgrImpl::RegisterDeviceCallback(IDeviceMgrEvent*) {}
void CDeviceMgrImpl::UnRegisterDeviceCallback(IDeviceMgrEvent*) {}
bool CDeviceMgrImpl::RegisterInitCallback(IDeviceInitializeEvent*) { return false; }
bool CDeviceMgrImpl::UnRegisterInitCallback(IDeviceInitializeEvent*) { return false; }
void CDeviceMgrImpl::DeviceEventThread(ST_DevEvent* event) { delete event; }
void CDeviceMgrImpl::CompleteDeviceInit() {}
void CDeviceMgrImpl::StartCompleteThread() {}
void CDeviceMgrImpl::StartDeviceEventThread(int, const char*) {}
