#include <atomic>

#include "HostChildProcess.h"
#include "Platform/SystemError.h"
#include "Platform/TextConv.h"
#include "Win32Api.h"
#include "WinHandle.h"

namespace platform {
namespace {

std::atomic<HANDLE> g_hChild{nullptr}; // the child the console handler waits for

BOOL WINAPI LeaveToChild(DWORD type)
{
    // The child has the same event and ends its run in order; this process
    // goes on waiting for it.
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT)
        return TRUE;
    // The console closes or the session ends: this process ends once the
    // handlers return, the child first (within the system's limit).
    const HANDLE child = g_hChild.load();
    if (child)
        ::WaitForSingleObject(child, INFINITE);
    return FALSE;
}

// The handler in place for as long as the child runs.
class CLeaveConsoleToChild {
public:
    explicit CLeaveConsoleToChild(HANDLE child)
    {
        g_hChild.store(child);
        ::SetConsoleCtrlHandler(LeaveToChild, TRUE);
    }
    ~CLeaveConsoleToChild()
    {
        ::SetConsoleCtrlHandler(LeaveToChild, FALSE);
        g_hChild.store(nullptr);
    }
    CLeaveConsoleToChild(const CLeaveConsoleToChild&) = delete;
    CLeaveConsoleToChild& operator=(const CLeaveConsoleToChild&) = delete;
};

// One argument as the C runtime and CommandLineToArgvW split it: as it is
// when it has no blank and no quote, else in quotes, with the backslashes
// before a quote (the closing one included) doubled and the quote escaped.
std::wstring QuoteArgument(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// A standard handle the child can inherit (left as it is when there is none).
HANDLE Inheritable(DWORD which)
{
    const HANDLE handle = ::GetStdHandle(which);
    if (handle && handle != INVALID_HANDLE_VALUE)
        ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

// A job that ends the child when this process ends, however it ends; null
// where the system refuses one (a job of its own may forbid it).
HANDLE MakeEndingJob()
{
    const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        ::CloseHandle(job);
        return nullptr;
    }
    return job;
}

} // namespace

std::wstring CommandLineOf(const std::vector<std::wstring>& args)
{
    std::wstring line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i == 0)
            line = L"\"" + args[0] + L"\""; // read up to the next quote, backslashes as they are
        else
            line += L" " + QuoteArgument(args[i]);
    }
    return line;
}

ChildRun RunChildAndWait(const std::string& program, const std::vector<std::string>& args, const std::string& mark,
                         const std::string& markValue)
{
    ChildRun run;
    const std::wstring wideProgram = Utf8ToWide(program);
    std::vector<std::wstring> wideArgs{wideProgram};
    for (size_t i = 1; i < args.size(); ++i)
        wideArgs.push_back(Utf8ToWide(args[i]));
    std::wstring line = CommandLineOf(wideArgs);
    if (wideProgram.empty() || !::SetEnvironmentVariableW(Utf8ToWide(mark).c_str(), Utf8ToWide(markValue).c_str())) {
        run.strError = "cannot prepare the run of " + program + ": " + LastSystemError();
        return run;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = Inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = Inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    // Suspended until it is in the job: it ends with this process.
    if (!::CreateProcessW(wideProgram.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                          &startup, &info)) {
        run.strError = "cannot start " + program + ": " + LastSystemError();
        return run;
    }
    CWinHandle process(info.hProcess);
    CWinHandle thread(info.hThread);
    CWinHandle job(MakeEndingJob());
    if (job.Get())
        ::AssignProcessToJobObject(job.Get(), process.Get()); // without it the child may outlive a killed parent
    CLeaveConsoleToChild leave(process.Get());
    if (::ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
        run.strError = "cannot start " + program + ": " + LastSystemError();
        ::TerminateProcess(process.Get(), 1);
        return run;
    }
    DWORD code = 0;
    if (::WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(process.Get(), &code)) {
        run.strError = "cannot wait for " + program + ": " + LastSystemError();
        return run;
    }
    run.bRan = true;
    run.nExit = static_cast<int>(code);
    return run;
}

} // namespace platform
