// Product name lookups on catalogues of 10, 1,000 and 10,000 items. The files
// are read anew at every lookup and parsed only when their bytes changed: a
// cached lookup is judged by an open and read of the same files, the first
// lookup after a change by a bare pugixml load of the same file. Beside each
// floor stands what the lookup's fixed behaviour needs above it, done bare:
// for a cached lookup the check that the file is a regular file and that its
// bytes are those it had (check_us); for the first lookup after a change the
// load and a walk of the items in document order up to the wanted one
// (loadwalk_us), and the same right after the rewrite of the file that comes
// before each timed lookup (fixed_us).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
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

// A cached lookup's check of its files, done bare: open without waiting,
// take regular files of their size only, read into a reused buffer, close,
// and compare with the bytes the file had.
class CheckUnchanged {
public:
    explicit CheckUnchanged(std::vector<std::string> paths) : m_lstPaths(std::move(paths))
    {
        for (const std::string& path : m_lstPaths) {
            std::ifstream in(path, std::ios::binary);
            m_lstKnown.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            m_lstBuffers.emplace_back(m_lstKnown.back().size() + 1, '\0');
        }
    }
    void operator()()
    {
        bool same = true;
        for (size_t i = 0; i < m_lstPaths.size(); ++i) {
            const int fd = ::open(m_lstPaths[i].c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            struct stat st {};
            if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                static_cast<size_t>(st.st_size) + 1 > m_lstBuffers[i].size()) {
                same = false;
            } else {
                std::string& buffer = m_lstBuffers[i];
                size_t got = 0;
                ssize_t n = 0;
                while ((n = ::read(fd, &buffer[got], buffer.size() - got)) > 0)
                    got += static_cast<size_t>(n);
                same =
                    same && got == m_lstKnown[i].size() && std::memcmp(buffer.data(), m_lstKnown[i].data(), got) == 0;
            }
            if (fd >= 0)
                ::close(fd);
        }
        benchmark::DoNotOptimize(same);
    }

private:
    std::vector<std::string> m_lstPaths;
    std::vector<std::string> m_lstKnown;
    std::vector<std::string> m_lstBuffers;
};

// The items of every "devices" of every "devicegroup" in document order,
// bare: true at the first whose productid equals key (lower case) without
// regard to ASCII letter case.
bool BareWalk(const pugi::xml_document& doc, const std::string& key)
{
    for (pugi::xml_node group = doc.child("plixadoc").child("devicegroup"); group;
         group = group.next_sibling("devicegroup"))
        for (pugi::xml_node devices = group.child("devices"); devices; devices = devices.next_sibling("devices"))
            for (pugi::xml_node item = devices.child("item"); item; item = item.next_sibling("item")) {
                const char* id = item.attribute("productid").value();
                size_t i = 0;
                while (i < key.size() && id[i] && (id[i] | 0x20) == key[i])
                    ++i;
                if (i == key.size() && !id[i])
                    return true;
            }
    return false;
}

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

// The same load and the walk to the wanted item.
class PugiLoadAndWalk {
public:
    PugiLoadAndWalk(std::string path, std::string key) : m_strPath(std::move(path)), m_strKey(std::move(key)) {}
    void operator()()
    {
        pugi::xml_document doc;
        doc.load_file(m_strPath.c_str());
        benchmark::DoNotOptimize(BareWalk(doc, m_strKey));
    }

private:
    std::string m_strPath;
    std::string m_strKey;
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
    auto check = benchfloor::MakeFloor(CheckUnchanged({PluginsConfigPath()}), FloorBatch(state.range(0)));
    benchfloor::Figure figure;
    figure.Start();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetProductName(id));
    figure.Stop();
    benchfloor::Report(state, figure.PerIterationNs(state), floor.FinishNs(), 1.2, benchmark::kMicrosecond);
    benchfloor::ReportBeside(state, "check", figure.PerIterationNs(state), check.FinishNs(), benchmark::kMicrosecond);
}

void BM_GetProductNameWithVoice(benchmark::State& state)
{
    WriteCatalogue(state.range(0));
    const std::string id = ProductId(state.range(0) - 1);
    if (GetProductNameWithVoice(id) != "product name " + std::to_string(state.range(0) - 1) + "v1")
        state.SkipWithError("lookup failed");
    auto floor =
        benchfloor::MakeFloor(OpenAndRead({PluginsConfigPath(), SysSettingPath()}), FloorBatch(state.range(0)));
    auto check =
        benchfloor::MakeFloor(CheckUnchanged({PluginsConfigPath(), SysSettingPath()}), FloorBatch(state.range(0)));
    benchfloor::Figure figure;
    figure.Start();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetProductNameWithVoice(id));
    figure.Stop();
    benchfloor::Report(state, figure.PerIterationNs(state), floor.FinishNs(), 1.2, benchmark::kMicrosecond);
    benchfloor::ReportBeside(state, "check", figure.PerIterationNs(state), check.FinishNs(), benchmark::kMicrosecond);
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
    std::string key = id;
    for (char& c : key)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    auto floor = benchfloor::MakeFloor(PugiLoad(PluginsConfigPath()), FloorBatch(state.range(0)) / 4 + 1);
    auto loadWalk =
        benchfloor::MakeFloor(PugiLoadAndWalk(PluginsConfigPath(), key), FloorBatch(state.range(0)) / 4 + 1);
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
    // The same rewrite before each bare load and walk; the median of single runs.
    std::vector<double> fixed;
    for (int round = 0; round < 41; ++round) {
        InstallDir().WriteFile(path, texts[turn ^= 1]);
        const benchfloor::Clock::time_point start = benchfloor::Clock::now();
        {
            pugi::xml_document doc;
            doc.load_file(PluginsConfigPath().c_str());
            benchmark::DoNotOptimize(BareWalk(doc, key));
        }
        fixed.push_back(benchfloor::ElapsedNs(start));
    }
    std::nth_element(fixed.begin(), fixed.begin() + fixed.size() / 2, fixed.end());
    benchfloor::Report(state, figure.PerIterationNs(state), floor.FinishNs(), 1.5, benchmark::kMicrosecond);
    benchfloor::ReportBeside(state, "loadwalk", figure.PerIterationNs(state), loadWalk.FinishNs(),
                             benchmark::kMicrosecond);
    benchfloor::ReportBeside(state, "fixed", figure.PerIterationNs(state), fixed[fixed.size() / 2],
                             benchmark::kMicrosecond);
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
