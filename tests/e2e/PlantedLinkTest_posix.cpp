// Files of the host's own that someone else put in userdata/ as symbolic
// links are never followed: the set-aside local device file that a killed
// run leaves is put back only when it is a plain file. POSIX only (links
// that an ordinary user can make).
#ifndef _WIN32
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "E2eInstall.h"

using namespace e2e;

TEST(HostRuns, APlantedSetAsideLinkIsNotMovedIntoPlace)
{
    CInstall install;
    const std::string users = "<?xml version=\"1.0\"?><localdevice><item port=\"9\">1</item></localdevice>\n";
    const std::string outside = "a file outside the installation\n";
    install.Write("userdata/localdeviceinfo.xml", users);
    install.Write("outside.txt", outside);
    const std::string link = install.Dir() + "userdata/.localdeviceinfo.xml.devmgr-host-saved";
    ASSERT_EQ(symlink((install.Dir() + "outside.txt").c_str(), link.c_str()), 0);

    const RunResult run = install.Run({ExampleScenario("one-modem")});

    EXPECT_EQ(run.nExit, 3) << run.strOut << run.strErr;
    EXPECT_NE(run.strErr.find(".localdeviceinfo.xml.devmgr-host-saved is not a file that devmgr-host set aside (a "
                              "symbolic link): it is left alone; remove it to run"),
              std::string::npos)
        << run.strErr;
    EXPECT_EQ(run.strOut.find("plug-in"), std::string::npos) << "the plug-in was started: " << run.strOut;
    EXPECT_EQ(install.Read("outside.txt"), outside);
    EXPECT_EQ(install.Read("userdata/localdeviceinfo.xml"), users);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}
#endif
