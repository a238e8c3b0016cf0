// A temporary installation for one end-to-end test: the host binary beside
// the plug-in, the detection module, RunInfo.ini and the XML files (and on
// Windows the runtime DLLs), as a user installs them, and a way to run the
// host there.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e {

#ifdef _WIN32
constexpr char kSep = '\\';
constexpr const char* kHostFile = "devmgr-host.exe";
constexpr const char* kPluginFile = "DeviceMgrPlugin.dll";
constexpr const char* kDetectFile = "DetectDev.dll";
#else
constexpr char kSep = '/';
constexpr const char* kHostFile = "devmgr-host";
constexpr const char* kPluginFile = "DeviceMgrPlugin.so";
constexpr const char* kDetectFile = "DetectDev.so";
#endif

// The longest a host run may take before the test ends it.
constexpr int kRunLimitMs = 90000;

struct RunResult {
    int nExit = -1;
    unsigned nPid = 0; // the host's process id
    std::string strOut;
    std::string strErr;
};

// Lays out an installation's files in dir (with a trailing separator, made
// by the caller): the host, the modules and the sample files.
void LayOutInstallation(const std::string& dir);

class CInstall {
public:
    CInstall();
    // Removes the installation; after a failed test only its modules go, and
    // the files that tell what happened stay.
    ~CInstall();
    CInstall(const CInstall&) = delete;
    CInstall& operator=(const CInstall&) = delete;

    const std::string& Dir() const { return m_strDir; } // with a trailing separator
    std::string Settings() const { return m_strDir + "home" + kSep + "settings.ini"; }
    std::string Log() const { return m_strDir + "home" + kSep + "host.log"; }
    std::string LocalDeviceFile() const { return m_strDir + "userdata" + kSep + "localdeviceinfo.xml"; }

    // Relative names may use '/' on every system.
    void Write(const std::string& relative, const std::string& content) const;
    std::string Read(const std::string& relative) const; // empty when missing
    bool Exists(const std::string& relative) const;
    void Remove(const std::string& relative) const;

    // Runs the host with the settings and log in the test's own home, plus
    // the arguments given; stdinFile (relative) feeds standard input.
    RunResult Run(const std::vector<std::string>& args, const std::string& stdinFile = std::string(),
                  bool defaultFiles = true) const;

private:
    std::string m_strDir;
};

std::string ExampleScenario(const std::string& name); // full path of examples/scenarios/<name>.json
std::vector<std::string> ExampleScenarioNames();
// The name of an example scenario's test case: the scenario's, with '_' for
// '-' (a test name holds letters, digits and underscores).
std::string ExampleTestName(const ::testing::TestParamInfo<std::string>& info);

} // namespace e2e
