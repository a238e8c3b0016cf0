#include "E2eInstall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "E2eProcess.h"
#include "FileText.h"

namespace e2e {
namespace fs = std::filesystem;

namespace {

using testsupport::Slurp;

// The files beside the modules that the build names (';' separated): on
// Windows the compiler's runtime DLLs and, on the simulated system, its DLL.
std::vector<std::string> RuntimeFiles()
{
    std::vector<std::string> files;
    std::istringstream list(DMP_E2E_RUNTIME_FILES);
    std::string file;
    while (std::getline(list, file, ';')) {
        // Doubled or trailing separators are harmless: "a.dll;;b.dll;" gives two names, and an
        // empty list gives none.
        if (!file.empty())
            files.push_back(file);
    }
    return files;
}

// The host is compared by name because it has no extension outside Windows.
bool IsModule(const fs::path& path)
{
    const std::string extension = path.extension().string();
    return extension == ".so" || extension == ".dll" || extension == ".exe" || path.filename() == kHostFile;
}

} // namespace

void LayOutInstallation(const std::string& dir)
{
    fs::create_directories(dir + "config");
    fs::create_directories(dir + "userdata");
    const fs::path sample = fs::path(DMP_E2E_EXAMPLES) / "install";
    fs::copy_file(DMP_E2E_HOST, dir + kHostFile);
    fs::copy_file(DMP_E2E_PLUGIN, dir + kPluginFile);
    fs::copy_file(DMP_E2E_DETECTDEV, dir + kDetectFile);
    for (const std::string& file : RuntimeFiles())
        fs::copy_file(file, fs::path(dir) / fs::path(file).filename());
    fs::copy_file(sample / "RunInfo.ini", dir + "RunInfo.ini");
    fs::copy_file(sample / "SysSetting.xml", dir + "SysSetting.xml");
    fs::copy_file(sample / "config" / "PluginsConfig.xml", fs::path(dir) / "config" / "PluginsConfig.xml");
}

CInstall::CInstall()
{
    static std::atomic<int> counter{0};
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "e2e";
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.')
            c = '_';
    }
    std::string temp = ::testing::TempDir();
    if (!temp.empty() && temp.back() != '/' && temp.back() != kSep)
        temp += kSep;
    // Unique across processes too: other build trees may run the same tests at once.
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        char suffix[32];
        snprintf(suffix, sizeof(suffix), "%08x%08x", random(), random());
        m_strDir = temp + "dmp-e2e-" + name + "-" + std::to_string(counter++) + "-" + suffix + kSep;
        std::error_code ec;
        if (fs::create_directory(m_strDir, ec) || attempt > 100)
            break;
    }
    LayOutInstallation(m_strDir);
    fs::create_directories(m_strDir + "home");
}

CInstall::~CInstall()
{
    // The error code overloads are used because an exception must not leave a destructor.
    std::error_code ec;
    if (!::testing::Test::HasFailure()) {
        fs::remove_all(m_strDir, ec);
        return;
    }
    // The modules are most of the size (tens of megabytes): they go even
    // after a failure, the output, settings and log stay to be read.
    for (const auto& entry : fs::directory_iterator(m_strDir, ec)) {
        if (IsModule(entry.path()))
            fs::remove(entry.path(), ec);
    }
    fprintf(stderr, "e2e: the failed test's files are kept in %s\n", m_strDir.c_str());
}

// Makes missing parent directories first and replaces an existing file.
void CInstall::Write(const std::string& relative, const std::string& content) const
{
    const fs::path path = fs::path(m_strDir) / fs::path(relative).make_preferred();
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string CInstall::Read(const std::string& relative) const
{
    return Slurp(fs::path(m_strDir) / fs::path(relative).make_preferred());
}

bool CInstall::Exists(const std::string& relative) const
{
    return fs::exists(fs::path(m_strDir) / fs::path(relative).make_preferred());
}

// A directory goes with all its contents; a missing name is no error.
void CInstall::Remove(const std::string& relative) const
{
    fs::remove_all(fs::path(m_strDir) / fs::path(relative).make_preferred());
}

RunResult CInstall::Run(const std::vector<std::string>& args, const std::string& stdinFile, bool defaultFiles) const
{
    std::vector<std::string> all;
    if (defaultFiles)
        all = {"--settings", Settings(), "--log", Log()};
    all.insert(all.end(), args.begin(), args.end());
    // Each run uses the same two output files, so their text is copied into the result before
    // another run can replace it.
    const ProcessRun process =
        RunProgram(m_strDir + kHostFile, all, m_strDir, stdinFile.empty() ? std::string() : m_strDir + stdinFile,
                   m_strDir + "out.txt", m_strDir + "err.txt", kRunLimitMs);
    RunResult result;
    result.nExit = process.nExit;
    result.nPid = process.nPid;
    result.strOut = Read("out.txt");
    result.strErr = Read("err.txt");
    // The note goes into the error text, where a test that prints it shows why nExit is -1.
    if (process.bTimedOut)
        result.strErr += "(e2e: the host did not end within " + std::to_string(kRunLimitMs) + " ms and was ended)\n";
    return result;
}

std::string ExampleScenario(const std::string& name)
{
    return (fs::path(DMP_E2E_EXAMPLES) / "scenarios" / (name + ".json")).make_preferred().string();
}

std::vector<std::string> ExampleScenarioNames()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(DMP_E2E_EXAMPLES) / "scenarios")) {
        if (entry.path().extension() == ".json")
            names.push_back(entry.path().stem().string());
    }
    // Directory order is unspecified; sorting gives the same order on every system.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ExampleTestName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

} // namespace e2e
