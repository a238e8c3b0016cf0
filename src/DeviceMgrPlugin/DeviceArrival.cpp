// Arrival of modems and the choice of the current one.
#include "DeviceMgrImpl.h"

void CDeviceMgrImpl::DeviceChang(std::vector<PRODUCT_INFO>* devices) { delete devices; }
bool CDeviceMgrImpl::SwitchToDevice(int) { return false; }
int CDeviceMgrImpl::GetPhysicalDeviceNumber(const wchar_t*) { return -1; }
