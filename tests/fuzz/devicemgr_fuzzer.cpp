// Fuzzes CDeviceMgrImpl's handling of outside data: GetPhysicalDeviceNumber
// with arbitrary wide instance ids, and the device list of event 20107 with
// an arbitrary count and arbitrary records, raised by the scripted detection
// module, in virtual time.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceArrivalReset.h"
#include "DeviceLookup.h"
#include "DeviceMgrImpl.h"
#include "DeviceMgrImplTestAccess.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "Platform/Clock.h"

namespace {

struct Rig {
    explicit Rig(testsupport::FakeInstallDir& installDir) : dir(installDir)
    {
        fake.command.cardType = [] { return 0; };
        fake.command.getSimStatus = [](int* status, int* error) {
            *status = 7;
            *error = 0;
            return true;
        };
        testsupport::SetFakeDetectDev(&fake);
        mgr = std::make_unique<CDeviceMgrImpl>();
        mgr->SetHost(&host);
    }

    platform::ScopedVirtualClock clock;
    testsupport::FakeDetectDev fake;
    testsupport::FakeInstallDir& dir;
    testsupport::FakeHost host;
    std::unique_ptr<CDeviceMgrImpl> mgr;
};

// Waits until the lists of this input have been handled and freed: no flow
// thread runs (seen twice in a row). Whatever is still allocated then is a
// real leak, not a list on its way. A flow that does not end within ten real
// seconds (in virtual time) is a hang, and a finding.
void WaitForTheFlows(CDeviceMgrImpl& mgr)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (!CDeviceMgrImplTestAccess::FlowBusy(mgr)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (!CDeviceMgrImplTestAccess::FlowBusy(mgr))
                return;
        }
        if (std::chrono::steady_clock::now() > limit)
            std::abort();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Both go at exit, the device manager first: its destructor stops and
    // joins the worker threads that the last inputs may have left running.
    static testsupport::FakeInstallDir dir;
    static Rig s_rig(dir);
    Rig* rig = &s_rig;
    // Nothing is kept from one input to the next, so the harness runs for
    // hours: the host's log records, the detection module's call record and
    // the process-wide physical-device keys (which only grow) are forgotten.
    // The last input's lists have been handled (WaitForTheFlows).
    rig->host.log.Clear();
    rig->fake.calls.Clear();
    ResetDeviceArrivalStateForTest();
    FuzzedDataProvider fdp(data, size);

    // Arbitrary 32-bit units, NUL-terminated.
    const size_t units = fdp.ConsumeIntegralInRange<size_t>(0, 80);
    std::wstring id;
    for (size_t i = 0; i < units && fdp.remaining_bytes() > 0; ++i) {
        wchar_t c = static_cast<wchar_t>(fdp.ConsumeIntegral<uint32_t>());
        if (fdp.ConsumeBool())
            c = static_cast<wchar_t>("\\&_0AVIDPUSB"[fdp.ConsumeIntegralInRange<int>(0, 11)]);
        if (c == 0)
            c = L'x';
        id.push_back(c);
    }
    const int first = GetPhysicalDeviceNumber(id.c_str());
    if (first < 0 || GetPhysicalDeviceNumber(id.c_str()) != first)
        std::abort(); // the same id keeps its number

    // A device list: the count may be anything; the records given are those
    // the count names, when it names a few.
    const int count = fdp.ConsumeIntegralInRange<int>(-3, 6);
    const bool nullRecords = fdp.ConsumeBool();
    std::vector<PRODUCT_INFO> records(count > 0 ? static_cast<size_t>(count) : 1);
    for (PRODUCT_INFO& p : records) {
        const std::string bytes = fdp.ConsumeBytesAsString(sizeof(p));
        std::memcpy(&p, bytes.data(), bytes.size()); // an unterminated id too
    }
    PRODUCT_LIST list{};
    list.iCount = count;
    list.pProducts = nullRecords ? nullptr : records.data();
    IDeviceEvent* sink = rig->fake.sink.load();
    if (!sink)
        sink = rig->mgr.get();
    sink->OnDeviceEvent(20107, &list);
    if (fdp.ConsumeBool())
        sink->OnDeviceEvent(20107, nullptr);
    WaitForTheFlows(*rig->mgr);
    return 0;
}
