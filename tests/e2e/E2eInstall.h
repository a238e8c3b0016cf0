// A temporary installation for one end-to-end test: the host binary beside
// DeviceMgrPlugin.so, DetectDev.so, RunInfo.ini and the XML files, as a user
// installs them, and a way to run the host there.
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct RunResult {
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

class CInstall {
public:
    CInstall();
    ~CInstall();
    CInstall(const CInstall&) = delete;
    CInstall& operator=(const CInstall&) = delete;

    const std::string& Dir() const { return m_strDir; } // with trailing '/'
    std::string Settings() const { return m_strDir + "home/settings.ini"; }
    std::string Log() const { return m_strDir + "home/host.log"; }
    std::string LocalDeviceFile() const { return m_strDir + "userdata/localdeviceinfo.xml"; }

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

} // namespace e2e
