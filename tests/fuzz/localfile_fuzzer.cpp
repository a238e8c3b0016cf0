// Fuzzes the local device file readers and writers: arbitrary bytes for
// userdata/localdeviceinfo.xml in a temporary installation directory, and
// a device list, name and port from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "DeviceInfoList.h"
#include "FakeDetectDev.h"
#include "MultiDevInfoMgr.h"
#include "ProductCatalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static testsupport::FakeInstallDir dir(false);
    FuzzedDataProvider fdp(data, size);
    CDeviceInfo devices;
    const int count = fdp.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < count; ++i) {
        const std::string id = fdp.ConsumeRandomLengthString(40);
        devices.AddDevice(id.c_str(), fdp.ConsumeIntegralInRange<int>(-2, 8), fdp.ConsumeIntegral<int>());
    }
    const std::string name = fdp.ConsumeRandomLengthString(40);
    const int port = fdp.ConsumeIntegralInRange<int>(-2, 8);
    const int mode = fdp.ConsumeIntegralInRange<int>(0, 3);
    const std::string file = fdp.ConsumeRemainingBytesAsString();
    dir.WriteFile("userdata/localdeviceinfo.xml", file);

    CMultiDevInfoMgr::ReadCurrentDeviceName();
    CMultiDevInfoMgr::ReadCurrentDevicePort();
    CMultiDevInfoMgr::IsDeviceChoiceNeeded(&devices);
    switch (mode) {
    case 0:
        if (CMultiDevInfoMgr::MarkCurrentDevice(name, port)) {
            // Only the item of that id and port can be marked current now.
            const int current = CMultiDevInfoMgr::ReadCurrentDevicePort();
            if (current != -1 && (current != port || CMultiDevInfoMgr::ReadCurrentDeviceName() != ToLower(name)))
                std::abort();
        }
        break;
    case 1:
        if (CMultiDevInfoMgr::SaveLocalDeviceInfo(&devices, name, port)) {
            CMultiDevInfoMgr::ReadCurrentDeviceName();
            CMultiDevInfoMgr::IsDeviceChoiceNeeded(&devices);
        }
        break;
    default:
        break;
    }
    return 0;
}
