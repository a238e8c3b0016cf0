// Bringing a chosen modem into service: activation, SIM detection and the
// PIN state, with the initialisation notices to the init subscribers.
#include "DeviceMgrImpl.h"

void CDeviceMgrImpl::DevInitEvent(int, intptr_t) {}
void CDeviceMgrImpl::InitDevice(const PRODUCT_INFO*) {}
void CDeviceMgrImpl::InitDevThreadProc(const PRODUCT_INFO*) {}
int CDeviceMgrImpl::ActiveDevice(const PRODUCT_INFO*) { return 0; }
int CDeviceMgrImpl::DetectSim() { return 0; }
void CDeviceMgrImpl::CheckPin() {}
int CDeviceMgrImpl::DetectSimUsedPin() { return STAT_UNKNOW; }
