#include <algorithm>
#include <vector>

#include "ScopedWin32Handle.h"
#include "SystemCalls.h"
#include "Win32Api.h"

namespace platform {
namespace detail {
FileKind QueryFileKind(const NativePath& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FileKind::kMissing; // what is wrong shows when the file is made
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kDirectory : FileKind::kRegular;
}

bool ResolveLinks(const NativePath& path, NativePath& target, std::string& error)
{
    target = path;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    // A link: opening it follows the chain; the system names the file reached.
    ScopedWin32Handle file(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.IsValid()) {
        error = "the link's target cannot be reached: " + LastSystemError();
        return false;
    }
    std::vector<wchar_t> buffer(kLongPathChars);
    const DWORD n = ::GetFinalPathNameByHandleW(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= buffer.size()) {
        error = "the link's target cannot be named: " + LastSystemError();
        return false;
    }
    target.assign(buffer.data(), n);
    return true;
}

std::vector<NativePath> ListFolder(const NativePath& folder, const NativePath& prefix)
{
    std::vector<NativePath> names;
    WIN32_FIND_DATAW data{};
    ScopedFindHandle find(::FindFirstFileW((folder + prefix + L"*").c_str(), &data));
    if (!find.IsValid())
        return names;
    do {
        const std::wstring name = data.cFileName;
        if (name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    } while (::FindNextFileW(find.Get(), &data));
    return names;
}

uint32_t CurrentProcessId()
{
    return ::GetCurrentProcessId();
}

bool IsProcessAlive(uint32_t pid)
{
    const HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!handle)
        return ::GetLastError() != ERROR_INVALID_PARAMETER; // refused access: it runs
    ScopedWin32Handle process(handle);
    DWORD code = 0;
    return !::GetExitCodeProcess(process.Get(), &code) || code == STILL_ACTIVE;
}

bool WriteNewFile(const NativePath& path, const std::string& bytes, const NativePath& model, std::string& error)
{
    ScopedWin32Handle file(ReportedFileWriteCall(FileWriteCall::kCreate, [&] {
        return ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }));
    if (!file.IsValid()) {
        error = LastSystemError();
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!ReportedFileWriteCall(
                FileWriteCall::kWrite,
                [&] { return ::WriteFile(file.Get(), bytes.data() + done, chunk, &written, nullptr); }) ||
            written == 0) {
            error = LastSystemError();
            return false;
        }
        done += written;
    }
    if (!ReportedFileWriteCall(FileWriteCall::kFlush, [&] { return ::FlushFileBuffers(file.Get()); }) ||
        !ReportedFileWriteCall(FileWriteCall::kClose, [&] { return file.Close(); })) {
        error = LastSystemError();
        return false;
    }
    return true;
}

bool RenameOver(const NativePath& source, const NativePath& target, std::string& error)
{
    // Write-through: the call returns once the move is on the disk.
    if (ReportedFileWriteCall(FileWriteCall::kRename, [&] {
            return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        }))
        return true;
    error = LastSystemError();
    return false;
}

void SyncFolder(const NativePath&)
{
    // MOVEFILE_WRITE_THROUGH has made the rename durable.
}

void RemoveFile(const NativePath& path)
{
    ::DeleteFileW(path.c_str());
}

} // namespace detail
} // namespace platform
