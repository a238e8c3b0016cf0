// Placeholder until the Mobile Broadband path is built: every request fails.
#include "Mbn.h"

// Stubs CMbnPin: StartWorker returns E_FAIL, and the bool calls return false without writing their
// attempts or code outputs.
CMbnPin::CMbnPin() = default;
CMbnPin::~CMbnPin() = default;
int32_t CMbnPin::StopWorker()
{
    // The object must come from new; after this no member may be touched, so a constant is
    // returned.
    delete this;
    return 0;
}
int32_t CMbnPin::StartWorker() { return static_cast<int32_t>(0x80004005); }
bool CMbnPin::SelectDevice(const wchar_t*) { return false; }
bool CMbnPin::VerifyPin(unsigned char, const char*, unsigned char*, int*) { return false; }
bool CMbnPin::ChangePin(unsigned char, const char*, const char*, int*) { return false; }
bool CMbnPin::UnblockPin(unsigned char, const char*, const char*, unsigned char*, int*) { return false; }
bool CMbnPin::SetPinEnabled(unsigned char, const char*, int*, int32_t) { return false; }
