// Product name lookups on catalogues of 10, 1,000 and 10,000 items. The files
// are read anew at every lookup and parsed only when their bytes changed: a
// cached lookup is judged by an open and read of the same files, the first
// lookup after a change by a bare pugixml load of the same file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "FakeDetectDev.h"
#include "FloorRatio.h"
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

// The floor of a cached lookup, the check that a file is unchanged: open
// the file, read it to its end into a buffer of its size, close it.
class OpenAndRead {
public:
    explicit OpenAndRead(std::vector<std::string> paths) : m_lstPaths(std::move(paths))
    {
        for (const std::string& path : m_lstPaths)
            m_lstBuffers.emplace_back(static_cast<size_t>(std::filesystem::file_size(path)) + 1, '\0');
    }
    void operator()()
    {
        for (size_t i = 0; i < m_lstPaths.size(); ++i) {
            const int fd = ::open(m_lstPaths[i].c_str(), O_RDONLY | O_CLOEXEC);
            std::string& buffer = m_lstBuffers[i];
            size_t got = 0;
            ssize_t n = 0;
            while (fd >= 0 && (n = ::read(fd, &buffer[got], buffer.size() - got)) > 0)
                got += static_cast<size_t>(n);
            benchmark::DoNotOptimize(got);
            if (fd >= 0)
                ::close(fd);
        }
    }

private:
    std::vector<std::string> m_lstPaths;
    std::vector<std::string> m_lstBuffers;
};

// The floor of the first lookup after a change: a bare pugixml load.
class PugiLoad {
public:
    explicit PugiLoad(std::string path) : m_strPath(std::move(path)) {}
    void operator()()
    {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_file(m_strPath.c_str()));
    }

private:
    std::string m_strPath;
};

int64_t FloorBatch(long items)
{
    return items >= 10000 ? 4 : items >= 1000 ? 40 : 400;
}

void BM_GetProductName(benchmark::State& state)
{
    WriteCatalogue(state.range(0));
    const std::string id = ProductId(state.range(0) - 1);
    if (GetProductName(id) != "product name " + std::to_string(state.range(0) - 1))
        state.SkipWithError("lookup failed");
    auto floor = benchfloor::MakeFloor(OpenAndRead({PluginsConfigPath()}), FloorBatch(state.range(0)));
    benchfloor::Figure figure;
    figure.Start();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetProductName(id));
    figure.Stop();
    benchfloor::Report(state, figure.PerIterationNs(state), floor.FinishNs(), 1.2, benchmark::kMicrosecond);
}

void BM_GetProductNameWithVoice(benchmark::State& state)
{
    WriteCatalogue(state.range(0));
    const std::string id = ProductId(state.range(0) - 1);
    if (GetProductNameWithVoice(id) != "product name " + std::to_string(state.range(0) - 1) + "v1")
        state.SkipWithError("lookup failed");
    auto floor =
        benchfloor::MakeFloor(OpenAndRead({PluginsConfigPath(), SysSettingPath()}), FloorBatch(state.range(0)));
    benchfloor::Figure figure;
    figure.Start();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetProductNameWithVoice(id));
    figure.Stop();
    benchfloor::Report(state, figure.PerIterationNs(state), floor.FinishNs(), 1.2, benchmark::kMicrosecond);
}

// The first lookup after the file changed: the catalogue is parsed again
// (the file is rewritten, untimed, before every lookup).
void BM_GetProductNameAfterChange(benchmark::State& state)
{
    WriteCatalogue(state.range(0));
    const std::string path = "config/PluginsConfig.xml";
    std::string texts[2] = {InstallDir().ReadFile(path), InstallDir().ReadFile(path)};
    texts[1].replace(texts[1].find("Product Name"), 12, "Product Nome");
    const std::string id = ProductId(state.range(0) - 1);
    auto floor = benchfloor::MakeFloor(PugiLoad(PluginsConfigPath()), FloorBatch(state.range(0)) / 4 + 1);
    benchfloor::Figure figure;
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        InstallDir().WriteFile(path, texts[turn ^= 1]);
        state.ResumeTiming();
        figure.Start();
        benchmark::DoNotOptimize(GetProductName(id));
        figure.Stop();
    }
    benchfloor::Report(state, figure.PerIterationNs(state), floor.FinishNs(), 1.5, benchmark::kMicrosecond);
}

// The allocator serves large blocks from fresh pages until a large block has
// been freed once; one big block at start puts every benchmark, floor and
// lookup alike, in the same allocator state whatever their order.
const bool g_bAllocatorWarm = [] {
    std::unique_ptr<char[]> block(new char[16 << 20]);
    block[0] = 1;
    return block[0] == 1;
}();

const bool g_bRegistered = [] {
    for (long n : {10L, 1000L, 10000L}) {
        benchmark::RegisterBenchmark("BM_GetProductName", BM_GetProductName)->Arg(n)->Unit(benchmark::kMicrosecond);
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
