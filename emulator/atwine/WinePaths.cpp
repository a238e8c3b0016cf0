/*
 * Translates between Windows and Unix paths by asking Wine in one direction and by going through
 * drive Z: in the other. An empty string is the failure result of UnixPath, and DosDevicesFolder
 * passes it on, which is how callers notice that they are not under Wine.
 */
#include "WinePaths.h"

#include <cstdlib>
#include <string>

#include "Win32Api.h"

namespace emuatwine {

std::string UnixPath(const std::wstring& windowsPath)
{
    using UnixFileNameFn = char*(__cdecl*)(const wchar_t*);
    // Looked up at run time because only Wine's kernel32 exports the function; linking to it would
    // keep the module from loading on Windows.
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const auto convert =
        kernel ? reinterpret_cast<UnixFileNameFn>(::GetProcAddress(kernel, "wine_get_unix_file_name")) : nullptr;
    if (!convert)
        return std::string();
    char* unix = convert(windowsPath.c_str());
    if (!unix)
        return std::string();
    std::string path = unix;
    ::HeapFree(::GetProcessHeap(), 0, unix); // Wine allocates it on the process heap
    return path;
}

std::wstring DosPath(const std::string& unixPath)
{
    std::wstring path = L"Z:";
    for (char c : unixPath)
        path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return path;
}

bool WriteUnixFile(const std::string& unixPath, const std::string& bytes)
{
    const HANDLE file = ::CreateFileW(DosPath(unixPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // For empty bytes the CreateFileW above has already done the work, by creating or truncating
    // the file.
    const bool ok =
        bytes.empty() || (::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                          written == bytes.size());
    // CloseHandle stands first so that the handle is closed even when the write failed.
    return ::CloseHandle(file) && ok;
}

std::string DosDevicesFolder()
{
    // Wine names C: as dosdevices/c: (or, resolved, drive_c beside dosdevices).
    std::string drive = UnixPath(L"C:\\");
    // Without its trailing slashes the last part is the folder's name: ".../dosdevices/c:/" yields
    // ".../dosdevices", and "/p/drive_c" yields "/p/dosdevices".
    while (!drive.empty() && drive.back() == '/')
        drive.pop_back();
    const size_t slash = drive.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    const std::string parent = drive.substr(0, slash);
    return drive.compare(slash + 1, std::string::npos, "c:") == 0 ? parent : parent + "/dosdevices";
}

} // namespace emuatwine
