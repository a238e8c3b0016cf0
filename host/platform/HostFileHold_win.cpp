#include <memory>

#include "HostFileHold.h"
#include "Platform/SystemError.h"
#include "Platform/TextConv.h"
#include "Win32Api.h"

namespace platform {
namespace {

class CWinHold : public CFileHold {
public:
    explicit CWinHold(HANDLE file) : m_hFile(file) {}
    ~CWinHold() override { ::CloseHandle(m_hFile); }

private:
    HANDLE m_hFile;
};

} // namespace

CFileHold::Result CFileHold::Take(const std::string& path, std::unique_ptr<CFileHold>& hold, std::string& error)
{
    const std::wstring wide = Utf8ToWide(path);
    if (wide.empty()) {
        error = "the file name is not valid UTF-8";
        return Result::Failed;
    }
    // No sharing: a second open fails until this handle is closed, by the
    // program or by the system when the process ends. A link is opened as
    // itself, and then refused.
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_SHARING_VIOLATION)
            return Result::Busy;
        error = LastSystemError(); // still the open's error
        return Result::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        ::CloseHandle(file);
        error = "not a regular file";
        return Result::Failed;
    }
    hold = std::make_unique<CWinHold>(file);
    return Result::Held;
}

} // namespace platform
