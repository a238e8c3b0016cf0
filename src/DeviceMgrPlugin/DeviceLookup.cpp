// Windows device lookups for the modem: the command port, the network
// adapter name, WWAN check and the Mobile Broadband device selection.
#include "DeviceMgrImpl.h"

int CDeviceMgrImpl::FindModemDeviceNumber() { return -1; }
std::wstring CDeviceMgrImpl::GetModemAdapterName() { return std::wstring(); }
bool CDeviceMgrImpl::IsWwanDevice() { return false; }
void CDeviceMgrImpl::MbnPinSelectDevice() {}
