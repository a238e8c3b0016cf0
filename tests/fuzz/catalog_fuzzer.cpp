// Fuzzes the product catalogue readers: arbitrary bytes for
// config/PluginsConfig.xml and SysSetting.xml in a temporary installation
// directory, and an arbitrary device name.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "FakeDetectDev.h"
#include "ProductCatalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static testsupport::FakeInstallDir dir(false);
    FuzzedDataProvider fdp(data, size);
    const std::string name = fdp.ConsumeRandomLengthString(160);
    const std::string settings = fdp.ConsumeRandomLengthString(512);
    const std::string catalogue = fdp.ConsumeRemainingBytesAsString();
    dir.WriteFile("config/PluginsConfig.xml", catalogue);
    dir.WriteFile("SysSetting.xml", settings);

    const std::string product = GetProductName(name);
    if (product != ToLower(product))
        std::abort(); // names come back in lower case
    const std::string voice = GetProductNameWithVoice(name);
    if (voice != product && voice != product + "v1")
        std::abort();
    // A second lookup over the same bytes (the cached index) must agree.
    if (GetProductName(name) != product)
        std::abort();
    CompareNoCase(name, product);
    return 0;
}
