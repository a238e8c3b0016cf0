// Product name lookups on catalogues of 10, 1,000 and 10,000 items, beside a
// bare pugixml load of the same files: the files are read anew at every
// lookup, so the load is the floor. A lookup reads the catalogue's bytes and
// parses them only when they changed; the first lookup after a change is
// measured apart.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "FakeDetectDev.h"
#include "ProductCatalog.h"

namespace {

testsupport::FakeInstallDir& InstallDir()
{
    static testsupport::FakeInstallDir dir(false);
    return dir;
}

std::string ProductId(long i)
{
    return "PROD" + std::to_string(i);
}

// Writes a catalogue of n items (the last one is looked up, so every lookup
// walks the whole list) with ten voice products, and the voice switch on.
void WriteCatalogue(long n)
{
    std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<plixadoc>\r\n"
                       "\t<devicegroup>\r\n\t\t<devices>\r\n";
    for (long i = 0; i < n; ++i)
        text += "\t\t\t<item productid=\"" + ProductId(i) + "\" name=\"Product Name " + std::to_string(i) + "\"/>\r\n";
    text += "\t\t</devices>\r\n\t\t<devicewithvoice>\r\n";
    for (long i = n - 10; i < n; ++i)
        text += "\t\t\t<item name=\"product name " + std::to_string(i < 0 ? 0 : i) + "\"/>\r\n";
    text += "\t\t</devicewithvoice>\r\n\t</devicegroup>\r\n</plixadoc>\r\n";
    InstallDir().WriteFile("config/PluginsConfig.xml", text);
    InstallDir().WriteFile("SysSetting.xml",
                           "<?xml version=\"1.0\"?>\r\n<plixadoc>\r\n\t<system>\r\n\t\t<servicevoice>1</servicevoice>"
                           "\r\n\t</system>\r\n</plixadoc>\r\n");
}

void BM_PugiLoad(benchmark::State& state)
{
    WriteCatalogue(state.range(0));
    const std::string path = PluginsConfigPath();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_file(path.c_str()));
    }
}

void BM_PugiLoadWithSysSetting(benchmark::State& state)
{
    WriteCatalogue(state.range(0));
    const std::string catalogue = PluginsConfigPath();
    const std::string setting = SysSettingPath();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_file(catalogue.c_str()));
        pugi::xml_document sys;
        benchmark::DoNotOptimize(sys.load_file(setting.c_str()));
    }
}

void BM_GetProductName(benchmark::State& state)
{
    WriteCatalogue(state.range(0));
    const std::string id = ProductId(state.range(0) - 1);
    if (GetProductName(id) != "product name " + std::to_string(state.range(0) - 1))
        state.SkipWithError("lookup failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(GetProductName(id));
}

void BM_GetProductNameWithVoice(benchmark::State& state)
{
    WriteCatalogue(state.range(0));
    const std::string id = ProductId(state.range(0) - 1);
    if (GetProductNameWithVoice(id) != "product name " + std::to_string(state.range(0) - 1) + "v1")
        state.SkipWithError("lookup failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(GetProductNameWithVoice(id));
}

// The first lookup after the file changed: the catalogue is parsed and
// indexed again (the file is rewritten, untimed, before every lookup).
void BM_GetProductNameAfterChange(benchmark::State& state)
{
    WriteCatalogue(state.range(0));
    const std::string path = "config/PluginsConfig.xml";
    std::string texts[2] = {InstallDir().ReadFile(path), InstallDir().ReadFile(path)};
    texts[1].replace(texts[1].find("Product Name"), 12, "Product Nome");
    const std::string id = ProductId(state.range(0) - 1);
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        InstallDir().WriteFile(path, texts[turn ^= 1]);
        state.ResumeTiming();
        benchmark::DoNotOptimize(GetProductName(id));
    }
}

// The allocator serves large blocks from fresh pages until a large block has
// been freed once; one big block at start puts every benchmark, floor and
// lookup alike, in the same allocator state whatever their order.
const bool g_bAllocatorWarm = [] {
    std::unique_ptr<char[]> block(new char[16 << 20]);
    block[0] = 1;
    return block[0] == 1;
}();

// Each lookup right after its floor, size by size.
const bool g_bRegistered = [] {
    for (long n : {10L, 1000L, 10000L}) {
        benchmark::RegisterBenchmark("BM_PugiLoad", BM_PugiLoad)->Arg(n)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_GetProductName", BM_GetProductName)->Arg(n)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_PugiLoadWithSysSetting", BM_PugiLoadWithSysSetting)
            ->Arg(n)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_GetProductNameWithVoice", BM_GetProductNameWithVoice)
            ->Arg(n)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_GetProductNameAfterChange", BM_GetProductNameAfterChange)
            ->Arg(n)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace
