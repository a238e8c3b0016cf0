#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <vector>

#include "E2eProcess.h"
#include "HostChildProcess.h"
#include "WinHandle.h"

namespace e2e {
namespace {

std::wstring Wide(const std::string& utf8)
{
    return std::filesystem::u8path(utf8).wstring();
}

HANDLE OpenInheritable(const std::wstring& path, bool write)
{
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.bInheritHandle = TRUE;
    return ::CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &attributes, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

ProcessRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                      const std::string& stdinPath, const std::string& stdoutPath, const std::string& stderrPath,
                      int limitMs)
{
    ProcessRun run;
    const std::wstring exe = Wide(program);
    std::vector<std::wstring> all{exe};
    for (const std::string& arg : args)
        all.push_back(Wide(arg));
    std::wstring commandLine = platform::CommandLineOf(all);

    CWinHandle input(OpenInheritable(stdinPath.empty() ? std::wstring(L"NUL") : Wide(stdinPath), false));
    CWinHandle output(OpenInheritable(Wide(stdoutPath), true));
    CWinHandle errors(OpenInheritable(Wide(stderrPath), true));
    if (!input || !output || !errors)
        return run;

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Get();
    startup.hStdOutput = output.Get();
    startup.hStdError = errors.Get();
    PROCESS_INFORMATION info{};
    // No CREATE_NO_WINDOW: Wine then gives the child no standard handles.
    const std::wstring dir = Wide(workDir);
    if (!::CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &startup,
                          &info))
        return run;
    CWinHandle process(info.hProcess);
    CWinHandle thread(info.hThread);
    run.nPid = info.dwProcessId;
    if (::WaitForSingleObject(process.Get(), static_cast<DWORD>(limitMs)) != WAIT_OBJECT_0) {
        run.bTimedOut = true;
        ::TerminateProcess(process.Get(), 1);
        ::WaitForSingleObject(process.Get(), 10000);
        return run;
    }
    DWORD code = 0;
    if (::GetExitCodeProcess(process.Get(), &code))
        run.nExit = static_cast<int>(code);
    return run;
}

bool RunningUnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace e2e
#endif
