// Allocation failure at every allocation of a whole host run: devmgr-host
// (built with AllocFailure.cpp, armed from its environment) runs a PIN
// scenario on the emulated detection module from an installation of its
// own: the plug-in and the module are loaded, the modem is plugged, asks for
// its PIN, the PIN is entered, the modem becomes ready, the status is shown
// and the run ends. Run N makes the Nth allocation of the whole process fail
// (the host, the plug-in and the emulated module alike), for N = 1, 2, 3 ...
// until a run no longer reaches its Nth allocation. The allocations counted
// are those of operator new, which every module shares; pugixml's, which the
// plug-in makes for its XML files and handles itself, are the plug-in
// sweep's (AllocationSweepTest.cpp).
//
// A run whose allocation failed ends with exit 3 and says that memory ran
// out, without waiting for the scenario's time limit; it leaves the user's
// local device file as it found it and no file of its own in userdata/.
// Under AddressSanitizer a leak changes the exit code, so the same check
// finds leaks too. A run that did not fail is the whole run: exit 0, ready.
//
// The runs are split into shards (run N goes to shard N mod 8) that CTest
// runs side by side; a shard keeps a few runs going at once, each in its own
// installation, since a run spends most of its time waiting for the modem.
#if !defined(_WIN32) && defined(DMP_SWEEP_HOST)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FileText.h"

extern char** environ;

namespace {

using testsupport::Slurp;
namespace fs = std::filesystem;

constexpr int kShards = 8;
constexpr int kSideBySide = 6; // runs of a shard at once
// A run still going after this long is stuck. It is far above what a run
// takes (the scenario allows 20 s; a run stopped while the modem comes up
// waits for the plug-in's worker threads), so that a loaded machine or a
// sanitizer build cannot make a sound run look stuck.
constexpr int kRunLimitMs = 90000;
constexpr int kMostFailures = 10; // runs that went wrong before a shard stops

const char* const kScenario = R"({
  "name": "pin-sweep",
  "modems": [{"deviceId": "A3030", "port": 3, "pinEnabled": true, "pin": "2468"}],
  "timeline": [{"after": 0, "plug": 3}],
  "script": ["wait pin", "pin 2468", "wait ready", "status", "quit"],
  "timeoutMs": 20000
})";

// The user's own local device file: every run must leave it as it was.
const char* const kUsersFile = "<?xml version=\"1.0\"?>\n<localdevice>\n"
                               "<item name=\"acme k300\" id=\"K300\" port=\"7\">1</item>\n</localdevice>\n";

void Spit(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// One installation of the host, the plug-in and the emulated module.
class CSweepInstall {
public:
    explicit CSweepInstall(const fs::path& dir) : m_dir(dir)
    {
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "config");
        fs::create_directories(m_dir / "userdata");
        fs::create_directories(m_dir / "home");
        const fs::path sample = DMP_SWEEP_SAMPLE;
        fs::copy_file(DMP_SWEEP_HOST, m_dir / "devmgr-host");
        fs::copy_file(DMP_SWEEP_PLUGIN, m_dir / fs::path(DMP_SWEEP_PLUGIN).filename());
        fs::copy_file(DMP_SWEEP_DETECTDEV, m_dir / fs::path(DMP_SWEEP_DETECTDEV).filename());
        if (*DMP_SWEEP_RUNTIME)
            fs::copy_file(DMP_SWEEP_RUNTIME, m_dir / fs::path(DMP_SWEEP_RUNTIME).filename());
        fs::copy_file(sample / "RunInfo.ini", m_dir / "RunInfo.ini");
        fs::copy_file(sample / "SysSetting.xml", m_dir / "SysSetting.xml");
        fs::copy_file(sample / "config" / "PluginsConfig.xml", m_dir / "config" / "PluginsConfig.xml");
        Spit(m_dir / "pin.json", kScenario);
    }
    ~CSweepInstall()
    {
        std::error_code ec;
        if (!::testing::Test::HasFailure())
            fs::remove_all(m_dir, ec);
    }
    CSweepInstall(const CSweepInstall&) = delete;
    CSweepInstall& operator=(const CSweepInstall&) = delete;

    // Starts run N (0: nothing fails); -1 when it cannot be started.
    pid_t Start(uint64_t failAt)
    {
        std::error_code ec;
        fs::remove(m_dir / "report", ec);
        Spit(m_dir / "userdata" / "localdeviceinfo.xml", kUsersFile);
        std::vector<std::string> args{(m_dir / "devmgr-host").string(),       "--settings",
                                      (m_dir / "home" / "s.ini").string(),    "--log",
                                      (m_dir / "home" / "host.log").string(), (m_dir / "pin.json").string()};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        if (failAt > 0)
            env.push_back("DMP_ALLOC_FAIL_AT=" + std::to_string(failAt));
        env.push_back("DMP_ALLOC_REPORT=" + (m_dir / "report").string());
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string out = (m_dir / "out.txt").string();
        const std::string err = (m_dir / "err.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        m_nFailAt = failAt;
        m_start = std::chrono::steady_clock::now();
        return rc == 0 ? pid : -1;
    }

    bool Overdue() const { return std::chrono::steady_clock::now() - m_start > std::chrono::milliseconds(kRunLimitMs); }
    int64_t ElapsedMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
            .count();
    }

    // What is wrong with the run that ended with this status (empty: all
    // well); failed tells whether it reached its failure.
    std::string Check(int status, bool killed, bool& failed) const
    {
        const std::string report = Slurp(m_dir / "report");
        unsigned long long counted = 0, failures = 0;
        failed = sscanf(report.c_str(), "%llu %llu", &counted, &failures) == 2 && failures > 0;
        const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        const std::string out = Slurp(m_dir / "out.txt");
        const std::string err = Slurp(m_dir / "err.txt");
        std::string problem;
        if (killed)
            problem += "still running after " + std::to_string(kRunLimitMs) + " ms; ";
        else if (report.empty())
            problem += "no report at exit (exit " + std::to_string(exitCode) + "); ";
        else if (failed && (exitCode != 3 || err.find("out of memory") == std::string::npos))
            problem += "exit " + std::to_string(exitCode) + " without the out-of-memory message; ";
        else if (!failed && (exitCode != 0 || out.find("result: ready on port 3") == std::string::npos))
            problem += "the whole run did not reach ready (exit " + std::to_string(exitCode) + "); ";
        if (Slurp(m_dir / "userdata" / "localdeviceinfo.xml") != kUsersFile)
            problem += "the user's local device file changed; ";
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_dir / "userdata", ec)) {
            const std::string name = entry.path().filename().string();
            if (name != "localdeviceinfo.xml" && name != ".devmgr-host.lock")
                problem += "left in userdata: " + name + "; ";
        }
        if (!problem.empty())
            problem += "\n--- output:\n" + out + "--- errors:\n" + err;
        return problem;
    }

    uint64_t FailAt() const { return m_nFailAt; }

private:
    fs::path m_dir;
    uint64_t m_nFailAt = 0;
    std::chrono::steady_clock::time_point m_start;
};

class HostAllocationSweep : public ::testing::TestWithParam<int> {
protected:
    fs::path Root() const
    {
        return fs::path(::testing::TempDir()) /
               ("dmp-host-sweep-" + std::to_string(getpid()) + "-" + std::to_string(GetParam()));
    }
};

TEST_P(HostAllocationSweep, EveryAllocationMayFail)
{
    const int shard = GetParam();
    std::vector<std::unique_ptr<CSweepInstall>> installs;
    for (int i = 0; i < kSideBySide; ++i)
        installs.push_back(std::make_unique<CSweepInstall>(Root() / std::to_string(i)));

    // The run without a failure first: the whole flow works.
    {
        CSweepInstall& install = *installs.front();
        const pid_t pid = install.Start(0);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        bool failed = true;
        ASSERT_EQ(install.Check(status, false, failed), "");
        ASSERT_FALSE(failed);
    }

    std::map<pid_t, CSweepInstall*> running;
    std::vector<CSweepInstall*> idle;
    for (auto& install : installs)
        idle.push_back(install.get());
    uint64_t next = static_cast<uint64_t>(shard) + 1;
    uint64_t end = UINT64_MAX; // the first N that a run no longer reached
    uint64_t runs = 0;
    int failures = 0;
    int64_t longestMs = 0;
    while (!running.empty() || (next < end && !idle.empty())) {
        while (next < end && !idle.empty()) {
            CSweepInstall* install = idle.back();
            const pid_t pid = install->Start(next);
            ASSERT_GT(pid, 0) << "allocation " << next << ": the host could not be started";
            idle.pop_back();
            running[pid] = install;
            next += kShards;
        }
        int status = 0;
        const pid_t done = waitpid(-1, &status, WNOHANG);
        if (done <= 0) {
            for (auto& [pid, install] : running) {
                if (install->Overdue())
                    kill(pid, SIGKILL);
            }
            usleep(2000);
            continue;
        }
        const auto found = running.find(done);
        if (found == running.end())
            continue;
        CSweepInstall* install = found->second;
        running.erase(found);
        ++runs;
        longestMs = std::max(longestMs, install->ElapsedMs());
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && install->Overdue();
        bool failed = false;
        const std::string problem = install->Check(status, killed, failed);
        EXPECT_EQ(problem, "") << "allocation " << install->FailAt();
        if (!failed && install->FailAt() < end)
            end = install->FailAt(); // every allocation below has been or is being tried
        idle.push_back(install);
        if (!problem.empty() && ++failures >= kMostFailures)
            end = std::min(end, next); // enough to go on: finish the runs going
    }
    EXPECT_GT(runs, 100u);
    printf("shard %d: %llu runs, up to allocation %llu, longest run %lld ms\n", shard,
           static_cast<unsigned long long>(runs), static_cast<unsigned long long>(end),
           static_cast<long long>(longestMs));
}

INSTANTIATE_TEST_SUITE_P(Shards, HostAllocationSweep, ::testing::Range(0, kShards));

} // namespace
#endif
