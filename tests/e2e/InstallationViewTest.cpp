// The user's own copy of a shared installation: what a refresh takes, keeps,
// replaces and removes, and the name of the user's directory for an
// installation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "FileText.h"
#include "InstallationView.h"
#include "SharedInstallation.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace host;
namespace fs = std::filesystem;

namespace {

using testsupport::Put;
using testsupport::Slurp;

// An installation and the place of its view, in a directory of this test's
// own, removed at the end.
class InstallationView : public ::testing::Test {
protected:
    InstallationView()
    {
        std::random_device random;
        char suffix[32];
        snprintf(suffix, sizeof(suffix), "%08x%08x", random(), random());
        m_root = fs::u8path(::testing::TempDir()) / (std::string("dmp-view-") + suffix);
        m_install = m_root / "install";
        m_view = m_root / "view";
        Put(m_install / "devmgr-host.exe", "host program");
        Put(m_install / "RunInfo.ini", "[run]\nname=ACME K300\n");
        Put(m_install / "config" / "PluginsConfig.xml", "<plugins/>\n");
        Put(m_install / "userdata" / "README", "the installation's own\n");
        Put(m_install / "devmgr-host-shared", "shared\n");
    }
    ~InstallationView() override
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    bool Refresh(ViewFiles files, std::string& error) const
    {
        return RefreshInstallationView(m_install.u8string(), m_view.u8string(), files, error);
    }

    fs::path m_root;
    fs::path m_install;
    fs::path m_view;
};

class InstallationViewFiles : public InstallationView, public ::testing::WithParamInterface<ViewFiles> {};

TEST_P(InstallationViewFiles, AFreshViewHasTheRuntimeFilesAndNothingOfTheUsers)
{
    std::string error;
    ASSERT_TRUE(Refresh(GetParam(), error)) << error;
    EXPECT_EQ(Slurp(m_view / "devmgr-host.exe"), "host program");
    EXPECT_EQ(Slurp(m_view / "RunInfo.ini"), "[run]\nname=ACME K300\n");
    EXPECT_EQ(Slurp(m_view / "config" / "PluginsConfig.xml"), "<plugins/>\n");
    EXPECT_FALSE(fs::exists(m_view / "userdata")); // the installation's userdata is not the user's
    EXPECT_FALSE(fs::exists(m_view / "devmgr-host-shared"));
    EXPECT_EQ(fs::last_write_time(m_view / "RunInfo.ini"), fs::last_write_time(m_install / "RunInfo.ini"));
}

TEST_P(InstallationViewFiles, FollowsTheInstallationAndKeepsTheUsersFiles)
{
    std::string error;
    ASSERT_TRUE(Refresh(GetParam(), error)) << error;
    Put(m_view / "userdata" / "localdeviceinfo.xml", "<devices/>\n");
    Put(m_view / ".devmgr-host-view.lock", "");
    Put(m_view / "RunInfo.ini.devmgr-host-new", "half a fi"); // a refresh that was killed
    // Replaced (the installer writes a new file), removed, added, a
    // directory in the place of a file and a file in the place of one.
    fs::remove(m_install / "RunInfo.ini");
    Put(m_install / "RunInfo.ini", "[run]\nname=ACME K300 mark II\n");
    fs::remove_all(m_install / "config");
    Put(m_install / "config", "now a file\n");
    fs::remove(m_install / "devmgr-host.exe");
    Put(m_install / "devmgr-host.exe" / "inside", "now a directory\n");
    Put(m_install / "extra" / "new.txt", "new\n");

    ASSERT_TRUE(Refresh(GetParam(), error)) << error;
    EXPECT_EQ(Slurp(m_view / "RunInfo.ini"), "[run]\nname=ACME K300 mark II\n");
    EXPECT_EQ(Slurp(m_view / "config"), "now a file\n");
    EXPECT_EQ(Slurp(m_view / "devmgr-host.exe" / "inside"), "now a directory\n");
    EXPECT_EQ(Slurp(m_view / "extra" / "new.txt"), "new\n");
    EXPECT_FALSE(fs::exists(m_view / "RunInfo.ini.devmgr-host-new"));
    EXPECT_EQ(Slurp(m_view / "userdata" / "localdeviceinfo.xml"), "<devices/>\n");
    EXPECT_TRUE(fs::exists(m_view / ".devmgr-host-view.lock"));

    fs::remove_all(m_install / "extra");
    ASSERT_TRUE(Refresh(GetParam(), error)) << error;
    EXPECT_FALSE(fs::exists(m_view / "extra"));
    EXPECT_EQ(Slurp(m_install / "userdata" / "README"), "the installation's own\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, InstallationViewFiles, ::testing::Values(ViewFiles::LinkOrCopy, ViewFiles::Copy),
                         [](const ::testing::TestParamInfo<ViewFiles>& info) {
                             return info.param == ViewFiles::Copy ? std::string("Copies")
                                                                  : std::string("LinksOrCopies");
                         });

TEST_F(InstallationView, AFileOfTheSameSizeAndTimeIsLeftAsItIs)
{
    std::string error;
    ASSERT_TRUE(Refresh(ViewFiles::Copy, error)) << error;
    const fs::file_time_type time = fs::last_write_time(m_install / "RunInfo.ini");
    Put(m_view / "RunInfo.ini", "[run]\nname=ACME K301\n"); // same size
    fs::last_write_time(m_view / "RunInfo.ini", time);
    ASSERT_TRUE(Refresh(ViewFiles::Copy, error)) << error;
    EXPECT_EQ(Slurp(m_view / "RunInfo.ini"), "[run]\nname=ACME K301\n");

    // Another time, or another size: the installation's again.
    fs::last_write_time(m_view / "RunInfo.ini", time - std::chrono::hours(1));
    ASSERT_TRUE(Refresh(ViewFiles::Copy, error)) << error;
    EXPECT_EQ(Slurp(m_view / "RunInfo.ini"), "[run]\nname=ACME K300\n");
    Put(m_view / "RunInfo.ini", "[run]\n");
    fs::last_write_time(m_view / "RunInfo.ini", time);
    ASSERT_TRUE(Refresh(ViewFiles::Copy, error)) << error;
    EXPECT_EQ(Slurp(m_view / "RunInfo.ini"), "[run]\nname=ACME K300\n");
}

TEST_F(InstallationView, LinksAreTheInstallationsFilesWhereTheSystemMakesThem)
{
    std::string error;
    ASSERT_TRUE(Refresh(ViewFiles::LinkOrCopy, error)) << error;
    {
        // Written in place through the view's name: a link shows it in the
        // installation (where the user may write, as here).
        std::fstream file(m_view / "RunInfo.ini", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(0);
        file << "{";
    }
    EXPECT_EQ(Slurp(m_install / "RunInfo.ini"), "{run]\nname=ACME K300\n");
    // A copy stays apart.
    fs::remove(m_view / "RunInfo.ini");
    ASSERT_TRUE(Refresh(ViewFiles::Copy, error)) << error;
    {
        std::fstream file(m_view / "RunInfo.ini", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(0);
        file << "(";
    }
    EXPECT_EQ(Slurp(m_install / "RunInfo.ini"), "{run]\nname=ACME K300\n");
}

TEST_F(InstallationView, ALinkToAFileIsTakenAndOneToADirectoryIsNot)
{
    std::error_code ec;
    fs::create_directory_symlink(m_install, m_install / "loop", ec); // back up to the installation
    if (!ec)
        fs::create_symlink(m_install / "RunInfo.ini", m_install / "linked.ini", ec);
    if (ec)
        GTEST_SKIP() << "no symbolic links here: " << ec.message();
    std::string error;
    ASSERT_TRUE(Refresh(ViewFiles::Copy, error)) << error;
    EXPECT_FALSE(fs::exists(m_view / "loop"));
    EXPECT_EQ(Slurp(m_view / "linked.ini"), "[run]\nname=ACME K300\n");
    EXPECT_FALSE(fs::is_symlink(m_view / "linked.ini"));
}

TEST_F(InstallationView, AViewThatCannotBeMadeSaysWhere)
{
    Put(m_root / "a-file", "in the way\n");
    std::string error;
    EXPECT_FALSE(RefreshInstallationView(m_install.u8string(), (m_root / "a-file" / "view").u8string(),
                                         ViewFiles::LinkOrCopy, error));
    EXPECT_NE(error.find("cannot make"), std::string::npos) << error;
    EXPECT_NE(error.find("a-file"), std::string::npos) << error;
    EXPECT_FALSE(RefreshInstallationView((m_root / "missing").u8string(), m_view.u8string(), ViewFiles::Copy, error));
    EXPECT_NE(error.find("cannot list"), std::string::npos) << error;
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

// The state directory named by the environment for as long as it lives.
class CStateRoot {
public:
    explicit CStateRoot(const std::string& dir)
    {
#ifdef _WIN32
        SetEnvironmentVariableA("LOCALAPPDATA", dir.c_str());
#else
        const char* old = getenv("XDG_STATE_HOME");
        m_bHad = old != nullptr;
        m_strOld = old ? old : "";
        setenv("XDG_STATE_HOME", dir.c_str(), 1);
#endif
    }
    ~CStateRoot()
    {
#ifdef _WIN32
        // The test program's own value: the tests run under one.
        SetEnvironmentVariableA("LOCALAPPDATA", m_strOld.empty() ? nullptr : m_strOld.c_str());
#else
        if (m_bHad)
            setenv("XDG_STATE_HOME", m_strOld.c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
#endif
    }
    CStateRoot(const CStateRoot&) = delete;
    CStateRoot& operator=(const CStateRoot&) = delete;

private:
#ifdef _WIN32
    std::string m_strOld = [] {
        char value[32768];
        const DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", value, sizeof(value));
        return n > 0 && n < sizeof(value) ? std::string(value, n) : std::string();
    }();
#else
    bool m_bHad = false;
    std::string m_strOld;
#endif
};

struct OwnDirCase {
    const char* installation;
    const char* escaped;
};

class OwnUserdata : public ::testing::TestWithParam<OwnDirCase> {};

TEST_P(OwnUserdata, IsNamedAfterTheInstallationsPath)
{
#ifdef _WIN32
    const std::string state = "C:\\ACME\\state";
    const char sep = '\\';
#else
    const std::string state = "/home/acme/.local/state";
    const char sep = '/';
#endif
    CStateRoot root(state);
    EXPECT_EQ(OwnUserdataDir(GetParam().installation),
              state + sep + "devmgr-host" + sep + "installations" + sep + GetParam().escaped + sep + "userdata");
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Paths, OwnUserdata,
                         ::testing::Values(OwnDirCase{"C:\\Program Files\\ACME K300\\bin\\",
                                                      "C%3A%5CProgram%20Files%5CACME%20K300%5Cbin"},
                                           OwnDirCase{"D:\\acme_k300-1.0\\", "D%3A%5Cacme_k300-1.0"},
                                           OwnDirCase{"\\\\server\\share\\acme\\", "%5C%5Cserver%5Cshare%5Cacme"}));
#else
INSTANTIATE_TEST_SUITE_P(Paths, OwnUserdata,
                         ::testing::Values(OwnDirCase{"/usr/lib/devicemgrplugin/", "%2Fusr%2Flib%2Fdevicemgrplugin"},
                                           OwnDirCase{"/opt/acme k300/", "%2Fopt%2Facme%20k300"},
                                           OwnDirCase{"/opt/acme_k300-1.0//", "%2Fopt%2Facme_k300-1.0"}));
#endif

#ifdef _WIN32
// The file system has one name for a directory whatever the case and the
// separators it is given with: one view for it.
TEST_F(InstallationView, ANameInAnotherCaseOrWithSlashesHasTheSameOwnDirectory)
{
    CStateRoot root("C:\\ACME\\state");
    const std::string real = m_install.u8string() + "\\";
    std::string upper = real;
    std::string slashes = real;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    for (char& c : slashes)
        c = c == '\\' ? '/' : c;
    const std::string own = OwnInstallationDir(real);
    EXPECT_EQ(OwnInstallationDir(upper), own);
    EXPECT_EQ(OwnInstallationDir(slashes), own);
    EXPECT_NE(OwnInstallationDir(m_view.u8string() + "\\"), own);
}
#endif

} // namespace
