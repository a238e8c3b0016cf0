// Writes that fail keep the old file and say why; links are written
// through; temporary files of killed writers are removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "DeviceInfoList.h"
#include "FilesFixture.h"
#include "HostDeviceFile.h"
#include "MultiDevInfoMgr.h"
#include "Platform/AtomicFile.h"
#include "Platform/TextConv.h"
#include "PlatformTestHooks.h"
#include "SettingsStore.h"
#include "TestFileOs.h"
#include "Versions.h"

namespace fs = std::filesystem;

namespace {

// At 12 bytes this is far below the size limit that the new content has to run into.
const std::string kOld = "old content\n";

// One writer of a file: the platform's writer, or one of the host's files.
struct Writer {
    // The label becomes part of the test name, so it may hold only letters, digits and
    // underscores. It also decides whether the error message must name the file.
    const char* label;
    // Writes new content to the UTF-8 path; the error when it fails.
    std::function<bool(const std::string& path, std::string& error)> write;
};

// Parameters print as their labels.
void PrintTo(const Writer& value, std::ostream* os)
{
    *os << value.label;
}

// Each writer produces well over 1024 bytes (8192, 4000 and 8000 characters), so the limit of the
// FullDisk case cuts it off.
const Writer kWriters[] = {
    {"Platform",
     [](const std::string& path, std::string& error) {
         return platform::WriteFileAtomicallyUtf8(path, std::string(8192, 'n'), error);
     }},
    {"HostSettings",
     [](const std::string& path, std::string& error) {
         host::CSettingsStore store;
         std::string ignored;
         store.Load(path, ignored); // the path is kept even when there is no file to read
         // Set writes the file itself, so its result and WriteError together tell how the write
         // went.
         const bool ok = store.Set(L"system", L"devicename", std::wstring(4000, L'n'));
         error = store.WriteError();
         return ok;
     }},
    {"HostRememberedDevices",
     [](const std::string& path, std::string& error) {
         return host::WriteLocalDeviceFile(path, {{3, std::string(8000, 'N')}}, 3, error);
     }},
};

// Three writers and four kinds of failure give twelve tests.
class AtomicWriteFailures : public filetest::FilesTest,
                            public ::testing::WithParamInterface<std::tuple<Writer, std::string>> {};

TEST_P(AtomicWriteFailures, KeepTheOldFileAndSayWhy)
{
    const Writer& writer = std::get<0>(GetParam());
    const std::string failure = std::get<1>(GetParam());
    const std::string folder = m_dir.Path() + "data/";
    fs::create_directories(fs::u8path(folder));
    std::string target = folder + "file.txt";
    std::unique_ptr<testsupport::ScopedFileSizeLimit> limit;
    if (failure == "PathIsADirectory") {
        m_dir.WriteFile("data/file.txt/inside", kOld);
    } else if (failure == "ParentIsARegularFile") {
        m_dir.WriteFile("data/file.txt", kOld);
        target = folder + "file.txt/child.txt";
    } else if (failure == "PathIsAFifo") {
        if (!testsupport::MakeFifo(target))
            GTEST_SKIP() << "no FIFOs on this system";
    } else if (failure == "ReadOnlyFolder") {
#ifdef _WIN32
        GTEST_SKIP() << "a read-only attribute does not stop writes into a folder on Windows";
#endif
        if (testsupport::RunsAsAdministrator())
            GTEST_SKIP() << "running as root, to whom a read-only folder is writable (ParentIsARegularFile "
                            "covers a folder that cannot be written to)";
        m_dir.WriteFile("data/file.txt", kOld);
        fs::permissions(fs::u8path(folder), fs::perms::owner_read | fs::perms::owner_exec);
    } else {
        m_dir.WriteFile("data/file.txt", kOld);
        limit = std::make_unique<testsupport::ScopedFileSizeLimit>(1024); // writes past 1 KiB fail
        if (!limit->Active())
            GTEST_SKIP() << "the system cannot limit the size of the files this process writes";
    }
    std::string error;
    EXPECT_FALSE(writer.write(target, error));
    limit.reset();
    fs::permissions(fs::u8path(folder), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_FALSE(error.empty());
    if (std::string(writer.label) != "Platform") { // the host's messages name the file
        EXPECT_NE(error.find(target), std::string::npos) << error;
    }
    if (failure == "PathIsADirectory") {
        EXPECT_TRUE(fs::is_directory(fs::u8path(target)));
        EXPECT_EQ(m_dir.ReadFile("data/file.txt/inside"), kOld);
    } else if (failure == "PathIsAFifo") {
        EXPECT_TRUE(fs::is_fifo(fs::u8path(target))) << "the FIFO stays";
    } else {
        EXPECT_EQ(m_dir.ReadFile("data/file.txt"), kOld);
    }
    EXPECT_EQ(Temporaries("data", "file.txt"), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, AtomicWriteFailures,
                         ::testing::Combine(::testing::ValuesIn(kWriters),
                                            ::testing::Values(std::string("PathIsADirectory"),
                                                              std::string("PathIsAFifo"),
                                                              std::string("ParentIsARegularFile"),
                                                              std::string("ReadOnlyFolder"), std::string("FullDisk"))),
                         [](const ::testing::TestParamInfo<std::tuple<Writer, std::string>>& info) {
                             return std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param);
                         });

} // namespace

namespace {

// The calls of an atomic write as the platform layer reports them, a run of
// writes counted once.
std::vector<std::string> g_lstWriteCalls;

void RecordWriteCall(platform::FileWriteCall call)
{
    static const char* const kNames[] = {"create", "write", "flush", "close", "rename", "sync folder"};
    const std::string name = kNames[static_cast<int>(call)];
    if (g_lstWriteCalls.empty() || g_lstWriteCalls.back() != name || name != "write")
        g_lstWriteCalls.push_back(name);
}

TEST(AtomicWriteOrder, TheBytesAreOnTheDiskBeforeTheRename)
{
    testsupport::FakeInstallDir dir(false);
    dir.WriteFile("data/file.txt", kOld);
    g_lstWriteCalls.clear();
    platform::SetFileWriteHookForTest(&RecordWriteCall);
    std::string error;
    const bool written =
        platform::WriteFileAtomicallyUtf8(dir.Path() + "data/file.txt", std::string(3 << 20, 'n'), error);
    platform::SetFileWriteHookForTest(nullptr);
    ASSERT_TRUE(written) << error;
    std::vector<std::string> expected = {"create", "write", "flush", "close", "rename"};
#ifndef _WIN32
    expected.push_back("sync folder"); // a write-through move needs none on Windows
#endif
    EXPECT_EQ(g_lstWriteCalls, expected);
    EXPECT_EQ(dir.ReadFile("data/file.txt"), std::string(3 << 20, 'n'));
}

class LocalFileWrites : public filetest::FilesTest {
protected:
    // Writes one of the fixture's known sets of devices as the plug-in would. Versions 0 and 1
    // have different contents, so a test can tell from the file which save took effect.
    bool Save(int version)
    {
        CDeviceInfo list;
        const auto& v = filetest::LocalFileVersion(version);
        for (const auto& device : v.devices)
            list.AddDevice(device.first.c_str(), device.second, 0);
        return CMultiDevInfoMgr::SaveLocalDeviceInfo(&list, v.current, v.currentPort);
    }
    // Written with '/', as the helpers expect; Native turns it into the form found in the log.
    const std::string kFile = "userdata/localdeviceinfo.xml";
};

} // namespace

TEST_F(LocalFileWrites, AFolderInPlaceOfTheFileIsLoggedAndKept)
{
    // The file inside makes the target a folder, and its survival shows that the folder was not
    // replaced.
    m_dir.WriteFile(kFile + "/inside", kOld);
    EXPECT_FALSE(Save(0));
    EXPECT_FALSE(CMultiDevInfoMgr::MarkCurrentDevice("ACME K300", 3));
    EXPECT_EQ(m_dir.ReadFile(kFile + "/inside"), kOld);
    // The text names the save, so the failed MarkCurrentDevice call does not add to this count.
    EXPECT_EQ(LogRecordsWith("SaveLocalDeviceInfo: cannot write " + m_dir.Path() + Native(kFile) + ": is a directory"),
              1);
    for (const auto& record : m_host.log.Records())
        EXPECT_EQ(record.level, 1) << record.message;
    EXPECT_EQ(Temporaries("userdata", "localdeviceinfo.xml"), 0);
}

TEST_F(LocalFileWrites, AFailedWriteIsLoggedAndKeepsTheOldFile)
{
    ASSERT_TRUE(Save(0));
    {
        // Version 0 was written in full before the limit applies; 64 bytes are then too few for
        // version 1. The inner block ends the limit before the file and the log are examined.
        testsupport::ScopedFileSizeLimit limit(64);
        if (!limit.Active())
            GTEST_SKIP() << "the system cannot limit the size of the files this process writes";
        EXPECT_FALSE(Save(1));
    }
    EXPECT_EQ(m_dir.ReadFile(kFile), filetest::ExpectedLocalFile(0));
    EXPECT_EQ(LogRecordsWith("SaveLocalDeviceInfo: cannot write " + m_dir.Path() + Native(kFile)), 1);
    EXPECT_EQ(Temporaries("userdata", "localdeviceinfo.xml"), 0);
}

TEST_F(LocalFileWrites, ALinkIsWrittenThroughAndStays)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need rights that a Windows test does not have";
#endif
    // userdata/localdeviceinfo.xml -> link2 -> ../elsewhere/devices.xml (relative links)
    fs::create_directories(Path("elsewhere"));
    std::error_code error;
    fs::create_symlink("../elsewhere/devices.xml", Path("userdata/link2"), error);
    if (error)
        GTEST_SKIP() << "no symbolic links here: " << error.message();
    fs::create_symlink("link2", Path(kFile));
    ASSERT_TRUE(Save(0)); // the target does not exist yet: it is made where the links point
    ASSERT_TRUE(Save(1));
    // symlink_status looks at the link itself without following it. A writer that renamed its new
    // file onto the given path would have replaced the link with a regular file.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path(kFile))));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("userdata/link2"))));
    EXPECT_EQ(m_dir.ReadFile("elsewhere/devices.xml"), filetest::ExpectedLocalFile(1));
    // 12 is the current port of version 1. MarkCurrentDevice then changes it to 3 through the same
    // links.
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDevicePort(), 12);
    EXPECT_TRUE(CMultiDevInfoMgr::MarkCurrentDevice("ACME K300", 3));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path(kFile))));
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDevicePort(), 3);
    // Both folders are checked, as a temporary file could have been left beside the link or beside
    // its target.
    EXPECT_EQ(Temporaries("userdata", "localdeviceinfo.xml"), 0);
    EXPECT_EQ(Temporaries("elsewhere", "devices.xml"), 0);
}

TEST_F(LocalFileWrites, TemporariesOfWritersThatAreGoneAreRemoved)
{
    const std::string prefix = "userdata/localdeviceinfo.xml.tmp-";
    const std::string dead = std::to_string(testsupport::UnusedProcessId());
    const std::string own = std::to_string(testsupport::OwnProcessId());
    // The writer's names end in process id, hyphen and number. One leftover belongs to a process
    // that does not exist, the other to this process under the number 99; both have to go.
    const std::string removed[] = {prefix + dead + "-1", prefix + own + "-99"};
    // Each name misses the pattern in one way: another file, a last part that is no number, no
    // process id, no number at all, or no hyphen after "tmp".
    const std::string kept[] = {
        "userdata/other.xml.tmp-" + dead + "-1", // another file's
        prefix + dead + "-x",                    // not a name the writer gives
        prefix + "abc",
        prefix + dead,
        "userdata/localdeviceinfo.xml.tmp" + dead + "-1",
    };
    for (const std::string& name : removed)
        m_dir.WriteFile(name, "<half");
    for (const std::string& name : kept)
        m_dir.WriteFile(name, "<half");
    // The cleanup is part of an ordinary save; no separate call is needed.
    ASSERT_TRUE(Save(0));
    for (const std::string& name : removed)
        EXPECT_FALSE(fs::exists(Path(name))) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(Path(name))) << name;
}

#ifndef _WIN32
TEST_F(LocalFileWrites, TheReplacementKeepsThePermissions)
{
    ASSERT_TRUE(Save(0));
    // Mode 0640, which a newly created file would not normally get. The save puts a new file in
    // place of the old one, so the mode has to be carried over.
    fs::permissions(Path(kFile), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(Save(1));
    EXPECT_EQ(fs::status(Path(kFile)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
#endif
