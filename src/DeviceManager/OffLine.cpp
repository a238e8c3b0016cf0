// The off-line switch and the module-wide flag it sets, which the local
// device file writer reads.
#include "OffLine.h"

#include <atomic>

#include "DeviceMgrImpl.h"
#include "Settings.h"

namespace {
std::atomic<bool> g_bOffLine{false};
} // namespace

void CDeviceMgrImpl::OffLine(bool offLine)
{
    try {
        g_bOffLine.store(offLine);
        if (!offLine) {
            Log(1, __LINE__, "---->OffLine false");
            return;
        }
        if (IsYesNoCase(ReadCustomize(L"imsi_detach"))) {
            if (IUniComm* comm = CommandFace()) {
                int result = 0;
                comm->ImsiDetach(&result);
            }
        }
        Log(1, __LINE__, "---->OffLine true");
    } catch (...) {
        Log(2, __LINE__, "OffLine exception!");
    }
}

bool IsOffLine()
{
    return g_bOffLine.load();
}
