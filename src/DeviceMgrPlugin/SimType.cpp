// SIM type label, off-line state and restart.
#include "DeviceMgrImpl.h"

const wchar_t* CDeviceMgrImpl::GetSimTypeLabel() { return L""; }
void CDeviceMgrImpl::OffLine(bool) {}
bool CDeviceMgrImpl::RestartDevice() { return false; }
bool IsOffLine() { return false; }
