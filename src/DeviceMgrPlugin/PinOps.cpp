// The SIM PIN operations and the SIM-lock check.
#include "DeviceMgrImpl.h"

bool CDeviceMgrImpl::ChangePin(unsigned char, const char*, const char*, int*) { return false; }
bool CDeviceMgrImpl::VerifyPin(unsigned char, const char*, unsigned char*, int*) { return false; }
bool CDeviceMgrImpl::UnblockPin(unsigned char, const char*, const char*, unsigned char*, int*) { return false; }
bool CDeviceMgrImpl::EnablePin(unsigned char, const char*, int*) { return false; }
bool CDeviceMgrImpl::DisablePin(unsigned char, const char*, int*) { return false; }
void CDeviceMgrImpl::StartCheckSimLock() {}
void CDeviceMgrImpl::CheckSimLockThread() {}
int CDeviceMgrImpl::WaitPinState() { return 0; }
bool CDeviceMgrImpl::OtkslAutoCheck() { return false; }
bool CDeviceMgrImpl::UseMbnPath() { return false; }
