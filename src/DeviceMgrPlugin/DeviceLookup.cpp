// Windows device lookups for the modem: physical device number, network
// adapter name, WWAN check and the Mobile Broadband device selection.
#include "DeviceMgrImpl.h"

int CDeviceMgrImpl::GetPhysicalDeviceNumber(const wchar_t*) { return -1; }
int CDeviceMgrImpl::FindModemDeviceNumber() { return -1; }
std::wstring CDeviceMgrImpl::GetModemAdapterName() { return std::wstring(); }
bool CDeviceMgrImpl::IsWwanDevice() { return false; }
void CDeviceMgrImpl::MbnPinSelectDevice() {}
