#include <io.h>

#include <cerrno>
#include <memory>

#include "HostSystem.h"
#include "Platform/SystemError.h"
#include "Platform/TextConv.h"
#include "Win32Api.h"

#include <shellapi.h>

namespace platform {
namespace {

struct LocalFreer {
    void operator()(wchar_t** p) const { ::LocalFree(p); }
};

} // namespace

FILE* OpenFileUtf8(const std::string& path, const char* mode)
{
    const std::wstring wide = Utf8ToWide(path);
    const std::wstring wideMode = Utf8ToWide(mode ? mode : "");
    if (wide.empty() || wideMode.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    return ::_wfopen(wide.c_str(), wideMode.c_str());
}

bool CommitFile(FILE* file)
{
    return file && ::_commit(::_fileno(file)) == 0;
}

bool ReplaceFileUtf8(const std::string& source, const std::string& target, std::string& error)
{
    const std::wstring from = Utf8ToWide(source);
    const std::wstring to = Utf8ToWide(target);
    if (from.empty() || to.empty()) {
        error = "the file name is not valid UTF-8";
        return false;
    }
    // Unlike rename(), this replaces a file that exists; write-through makes
    // the call return only once the move is on the disk.
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = LastSystemError();
    return false;
}

namespace {

// An environment variable as UTF-8; empty when unset or empty.
std::string EnvironmentUtf8(const wchar_t* name)
{
    const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n <= 1)
        return std::string();
    std::wstring value(n, L'\0');
    const DWORD written = ::GetEnvironmentVariableW(name, &value[0], n);
    if (written == 0 || written >= n)
        return std::string();
    value.resize(written);
    return WideToUtf8(value);
}

} // namespace

std::string EnvironmentVariableUtf8(const char* name)
{
    const std::wstring wide = Utf8ToWide(name ? name : "");
    return wide.empty() ? std::string() : EnvironmentUtf8(wide.c_str());
}

std::string UserSettingsRoot()
{
    return EnvironmentUtf8(L"APPDATA");
}

bool MakeDirectoryUtf8(const std::string& path)
{
    const std::wstring wide = Utf8ToWide(path);
    return !wide.empty() && (::CreateDirectoryW(wide.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
}

std::string UserStateRoot()
{
    return EnvironmentUtf8(L"LOCALAPPDATA");
}

std::string SystemDirectoryName(const std::string& dir)
{
    const std::wstring wide = Utf8ToWide(dir);
    if (wide.empty())
        return dir;
    // Backup semantics open a directory; any sharing leaves others alone.
    const HANDLE handle = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return dir;
    std::wstring name(32768, L'\0');
    const DWORD n = ::GetFinalPathNameByHandleW(handle, &name[0], static_cast<DWORD>(name.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    ::CloseHandle(handle);
    if (n == 0 || n >= name.size())
        return dir;
    name.resize(n);
    // \\?\C:\dir as C:\dir, \\?\UNC\server\share as \\server\share.
    if (name.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        name = L"\\" + name.substr(7);
    else if (name.compare(0, 4, L"\\\\?\\") == 0)
        name = name.substr(4);
    const std::string utf8 = WideToUtf8(name);
    return utf8.empty() ? dir : utf8;
}

std::string ExecutablePathBytes()
{
    return std::string();
}

std::vector<std::string> ProgramArgumentsUtf8(int argc, char** argv)
{
    int count = 0;
    std::unique_ptr<wchar_t*, LocalFreer> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
    if (!wide || count != argc)
        return std::vector<std::string>(argv, argv + argc); // what the runtime parsed
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        const std::wstring arg = wide.get()[i];
        const std::string narrow = WideToUtf8(arg);
        out.push_back(arg.empty() || !narrow.empty() ? narrow : std::string(argv[i]));
    }
    return out;
}

} // namespace platform
