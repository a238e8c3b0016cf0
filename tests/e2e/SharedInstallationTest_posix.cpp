// A shared installation (devmgr-host-shared beside the host) as its users
// see it: each run puts the user's own userdata/ from XDG_STATE_HOME in the
// place of the installation's, so the user's choice is remembered there and
// the installation's files stay as they were. Linux only: the view is a
// mount in a user and mount namespace of the host's process.
#ifdef __linux__
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "E2eInstall.h"
#include "E2eProcess.h"
#include "FileText.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

using testsupport::Slurp;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The first line of text that holds part, empty when none does.
std::string LineWith(const std::string& text, const std::string& part)
{
    const size_t at = text.find(part);
    if (at == std::string::npos)
        return std::string();
    const size_t start = text.rfind('\n', at);
    const size_t end = text.find('\n', at);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end == std::string::npos ? std::string::npos
                                                : end - (start == std::string::npos ? 0 : start + 1));
}

// Every file below dir, by its relative path, with its content (a directory
// with an empty text).
std::map<std::string, std::string> Tree(const fs::path& dir)
{
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
        const std::string relative = fs::relative(entry.path(), dir).string();
        tree[relative] = entry.is_directory() ? std::string() : Slurp(entry.path());
    }
    return tree;
}

// The installation's own file: both modems of the scenario, port 7 the
// current one. A run that saw it would take port 7 without asking.
const char* const kInstallationFile = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<localdevice>\r\n"
                                      "\t<item name=\"A1010\" id=\"A1010\" port=\"7\">1</item>\r\n"
                                      "\t<item name=\"A3030\" id=\"A3030\" port=\"8\">0</item>\r\n"
                                      "</localdevice>\r\n";

// The host's words when the system gives the process no namespace of its own.
const char* const kNoNamespace = "no mount namespace of its own";

class SharedInstallation : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_install.Write("devmgr-host-shared", "");
        m_install.Write("userdata/localdeviceinfo.xml", kInstallationFile);
        m_install.Write("two.json", R"({
          "modems": [{"deviceId": "A1010", "port": 7}, {"deviceId": "A3030", "port": 8}],
          "timeline": [{"after": 50, "plug": [7, 8]}],
          "script": ["wait choice", "use 8", "wait ready", "quit"],
          "timeoutMs": 20000})");
        m_install.Write("again.txt", "wait ready\nquit\n");
        m_strState = m_install.Dir() + "state";
        fs::create_directories(m_strState);
    }

    // Runs the installation's host with XDG_STATE_HOME pointing to the
    // test's own state directory, and the settings and log in the test's home.
    RunResult Run(const std::vector<std::string>& args) const
    {
        std::vector<std::string> all{"XDG_STATE_HOME=" + m_strState,
                                     m_install.Dir() + kHostFile,
                                     "--settings",
                                     m_install.Settings(),
                                     "--log",
                                     m_install.Log()};
        all.insert(all.end(), args.begin(), args.end());
        const ProcessRun process = RunProgram("/usr/bin/env", all, m_install.Dir(), std::string(),
                                              m_install.Dir() + "out.txt", m_install.Dir() + "err.txt", kRunLimitMs);
        RunResult result;
        result.nExit = process.nExit;
        result.nPid = process.nPid;
        result.strOut = m_install.Read("out.txt");
        result.strErr = m_install.Read("err.txt");
        return result;
    }

    // The user's directory for this installation (the one directory below
    // installations/), empty when there is none or more than one.
    std::string OwnUserdata() const
    {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_strState + "/devmgr-host/installations", ec))
            found.push_back(entry.path() / "userdata");
        return found.size() == 1 ? found.front().string() : std::string();
    }

    CInstall m_install;
    std::string m_strState;
};

} // namespace

// The first run asks for the device (the installation's file, which names
// port 7, is out of its sight) and remembers the user's choice in the
// user's directory; the second run takes that choice without asking. The
// installation's userdata/ is the same after both runs.
TEST_F(SharedInstallation, RunsRememberTheChoiceInTheUsersDirectory)
{
    if (!fs::exists("/usr/bin/env"))
        GTEST_SKIP() << "no /usr/bin/env to set XDG_STATE_HOME for the host";
    const std::map<std::string, std::string> before = Tree(m_install.Dir() + "userdata");

    RunResult run = Run({"--keep", m_install.Dir() + "two.json"});
    SCOPED_TRACE("first run:\n" + run.strOut + run.strErr);
    // Without the view the run goes on in the installation's own userdata/
    // (as root it can write there): nothing this test checks can be seen.
    const std::string reason = LineWith(run.strOut + run.strErr, kNoNamespace);
    if (!reason.empty())
        GTEST_SKIP() << "the system gives the host no user and mount namespace here: " << reason;
    ASSERT_EQ(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOut, "notify 35 CHOOSE_DEVICE"));
    EXPECT_TRUE(Contains(run.strOut, "device ready: port 8"));
    const std::string own = OwnUserdata();
    ASSERT_FALSE(own.empty()) << "no directory of the user's below " << m_strState;
    EXPECT_EQ(own.rfind(m_strState + "/devmgr-host/installations/", 0), 0u) << own;
    const std::string remembered = Slurp(fs::path(own) / "localdeviceinfo.xml");
    EXPECT_TRUE(Contains(remembered, "id=\"A3030\" port=\"8\">1</item>")) << remembered;
    EXPECT_TRUE(Contains(remembered, "id=\"A1010\" port=\"7\">0</item>")) << remembered;
    EXPECT_EQ(Tree(m_install.Dir() + "userdata"), before);

    run = Run({"--keep", "--script", m_install.Dir() + "again.txt", m_install.Dir() + "two.json"});
    SCOPED_TRACE("second run:\n" + run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_FALSE(Contains(run.strOut, "CHOOSE_DEVICE"));
    EXPECT_TRUE(Contains(run.strOut, "device ready: port 8"));
    EXPECT_EQ(OwnUserdata(), own);
    EXPECT_TRUE(Contains(Slurp(fs::path(own) / "localdeviceinfo.xml"), "id=\"A3030\" port=\"8\">1</item>"));
    EXPECT_EQ(Tree(m_install.Dir() + "userdata"), before);
}

#endif
