#include "E2eInstall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace e2e {
namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

CInstall::CInstall()
{
    static std::atomic<int> counter{0};
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "e2e";
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.')
            c = '_';
    }
    // Unique across processes too: other build trees may run the same tests at once.
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        char suffix[32];
        snprintf(suffix, sizeof(suffix), "%08x%08x", random(), random());
        m_strDir = ::testing::TempDir() + "dmp-e2e-" + name + "-" + std::to_string(counter++) + "-" + suffix + "/";
        std::error_code ec;
        if (fs::create_directory(m_strDir, ec) || attempt > 100)
            break;
    }
    fs::create_directories(m_strDir + "config");
    fs::create_directories(m_strDir + "userdata");
    fs::create_directories(m_strDir + "home");
    const std::string sample = std::string(DMP_E2E_EXAMPLES) + "/install/";
    fs::copy_file(DMP_E2E_HOST, m_strDir + "devmgr-host");
    fs::copy_file(DMP_E2E_PLUGIN, m_strDir + "DeviceMgrPlugin.so");
    fs::copy_file(DMP_E2E_DETECTDEV, m_strDir + "DetectDev.so");
    fs::copy_file(sample + "RunInfo.ini", m_strDir + "RunInfo.ini");
    fs::copy_file(sample + "SysSetting.xml", m_strDir + "SysSetting.xml");
    fs::copy_file(sample + "config/PluginsConfig.xml", m_strDir + "config/PluginsConfig.xml");
}

CInstall::~CInstall()
{
    std::error_code ec;
    if (!::testing::Test::HasFailure())
        fs::remove_all(m_strDir, ec);
}

void CInstall::Write(const std::string& relative, const std::string& content) const
{
    const fs::path path(m_strDir + relative);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string CInstall::Read(const std::string& relative) const
{
    return Slurp(m_strDir + relative);
}

bool CInstall::Exists(const std::string& relative) const
{
    return fs::exists(m_strDir + relative);
}

void CInstall::Remove(const std::string& relative) const
{
    fs::remove_all(m_strDir + relative);
}

RunResult CInstall::Run(const std::vector<std::string>& args, const std::string& stdinFile, bool defaultFiles) const
{
    std::string command = "cd " + Quote(m_strDir) + " && ./devmgr-host";
    if (defaultFiles)
        command += " --settings " + Quote(Settings()) + " --log " + Quote(Log());
    for (const std::string& arg : args)
        command += " " + Quote(arg);
    command += " >out.txt 2>err.txt";
    command += stdinFile.empty() ? " </dev/null" : " <" + Quote(stdinFile);
    command += "; echo $? >rc.txt";
    RunResult result;
    if (std::system(command.c_str()) == -1)
        return result;
    result.strOut = Read("out.txt");
    result.strErr = Read("err.txt");
    const std::string rc = Read("rc.txt");
    result.nExit = rc.empty() ? -1 : std::atoi(rc.c_str());
    return result;
}

std::string ExampleScenario(const std::string& name)
{
    return std::string(DMP_E2E_EXAMPLES) + "/scenarios/" + name + ".json";
}

std::vector<std::string> ExampleScenarioNames()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(std::string(DMP_E2E_EXAMPLES) + "/scenarios")) {
        if (entry.path().extension() == ".json")
            names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace e2e
