// Rewrites one file for ever with two known versions in turn, the way the
// plug-in or the host writes it, and writes one byte to standard output
// after the first complete write. The kill test ends it with SIGKILL.
//
//   dmp_rewrite_loop localfile INSTALLDIR   the local device file of INSTALLDIR
//   dmp_rewrite_loop settings FILE          the host's settings file
//   dmp_rewrite_loop remembered FILE        the host's remembered-device file
#include <cstdio>
#include <cstring>
#include <string>

#include "DeviceInfoList.h"
#include "HostDeviceFile.h"
#include "MultiDevInfoMgr.h"
#include "Platform/ExePath.h"
#include "Platform/TextConv.h"
#include "PlatformTestHooks.h"
#include "SettingsStore.h"
#include "Versions.h"

namespace {

bool WriteVersion(const std::string& mode, const std::string& target, int version)
{
    if (mode == "localfile") {
        CDeviceInfo list;
        for (const auto& device : filetest::LocalFileVersion(version).devices)
            list.AddDevice(device.first.c_str(), device.second, 0);
        const auto& v = filetest::LocalFileVersion(version);
        return CMultiDevInfoMgr::SaveLocalDeviceInfo(&list, v.current, v.currentPort);
    }
    if (mode == "settings") {
        host::CSettingsStore store;
        std::string error;
        return store.Load(target, error) &&
               store.Set(L"system", L"devicename", platform::Utf8ToWide(filetest::SettingsVersion(version)));
    }
    std::string error;
    const auto& v = filetest::RememberedVersion(version);
    return host::WriteLocalDeviceFile(target, v.devices, v.currentPort, error);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string mode = argv[1];
    const std::string target = argv[2];
    if (mode == "localfile")
        platform::SetExecutableFileNameForTest(platform::Utf8ToWide(target + "host"));
    else if (mode != "settings" && mode != "remembered")
        return 2;
    for (unsigned long i = 0;; ++i) {
        if (!WriteVersion(mode, target, static_cast<int>(i % 2)))
            return 1;
        if (i == 0) {
            std::fputc('w', stdout);
            std::fflush(stdout);
        }
    }
}
