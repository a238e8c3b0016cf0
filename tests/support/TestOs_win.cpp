// The tests' operating-system helpers on Windows.
#include "TestOs.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Platform/TextConv.h"

namespace testsupport {

std::string NativePath(const std::string& buildPath)
{
    if (!buildPath.empty() && buildPath.front() == '/') {
        // A path of a Unix build machine: under Wine, its loader maps the
        // Unix file system into a drive and names the drive path of a file.
        using DosNameFn = WCHAR*(CDECL*)(const char*);
        const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        // Only Wine exports this function; on Windows itself the pointer is null and the path
        // merely gets its separators changed below.
        const auto dosName =
            kernel ? reinterpret_cast<DosNameFn>(::GetProcAddress(kernel, "wine_get_dos_file_name")) : nullptr;
        if (dosName) {
            if (WCHAR* name = dosName(buildPath.c_str())) {
                // The name lives on the process heap and belongs to the caller, so it is copied to
                // UTF-8 before it is freed.
                const std::string result = platform::WideToUtf8(name);
                ::HeapFree(::GetProcessHeap(), 0, name);
                return result;
            }
        }
    }
    std::string result = buildPath;
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}

unsigned SystemAnsiCodePage()
{
    return ::GetACP();
}

bool IsModuleLoaded(const std::string& path)
{
    // GetModuleHandle compares a name with a path against the full names of
    // the mapped modules; it takes no reference.
    std::string native = path;
    std::replace(native.begin(), native.end(), '/', '\\');
    return ::GetModuleHandleW(platform::Utf8ToWide(native).c_str()) != nullptr;
}

std::vector<std::string> ExportedNames(const std::string& path, bool& ran)
{
    // The names of the export directory, read from the file's PE headers.
    std::vector<std::string> names;
    ran = false;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in)
        return names;
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Gives a pointer to size bytes at offset, or null when they do not lie wholly within the
    // file. Subtracting instead of adding keeps a huge offset from wrapping round: in a file of
    // 100 bytes, offset 96 with size 4 passes, while offset 97 fails because 4 exceeds the 3 bytes
    // left.
    const auto at = [&file](size_t offset, size_t size) -> const char* {
        return offset <= file.size() && size <= file.size() - offset ? file.data() + offset : nullptr;
    };
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(at(0, sizeof(IMAGE_DOS_HEADER)));
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE)
        return names;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(at(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS)));
    if (!nt || nt->Signature != IMAGE_NT_SIGNATURE)
        return names;
    // The section table follows the optional header, whose length is taken from the file header
    // rather than from the structure's size.
    const size_t sectionsAt = static_cast<size_t>(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS, OptionalHeader) +
                              nt->FileHeader.SizeOfOptionalHeader;
    const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        at(sectionsAt, sizeof(IMAGE_SECTION_HEADER) * nt->FileHeader.NumberOfSections));
    if (!sections)
        return names;
    // A relative virtual address to its place in the file.
    const auto fileOffset = [&](DWORD rva) -> size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            // The raw size is rounded up to the file alignment and the virtual size is not, so
            // either can be the larger.
            const DWORD size = std::max(s.SizeOfRawData, s.Misc.VirtualSize);
            // For a section at address 0x2000 with its data at 0x600 in the file, rva 0x2010
            // becomes 0x610.
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < size)
                return static_cast<size_t>(rva - s.VirtualAddress) + s.PointerToRawData;
        }
        // An address outside the sections maps to the end of the file, where at() answers null for
        // a size above 0.
        return file.size();
    };
    // The headers are good from here on, so a module without an export directory counts as read,
    // with an empty list. Failures further down take this back.
    ran = true;
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (entry.VirtualAddress == 0 || entry.Size == 0)
        return names; // exports nothing
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
        at(fileOffset(entry.VirtualAddress), sizeof(IMAGE_EXPORT_DIRECTORY)));
    if (!exports) {
        ran = false;
        return names;
    }
    const auto* nameTable =
        reinterpret_cast<const DWORD*>(at(fileOffset(exports->AddressOfNames), sizeof(DWORD) * exports->NumberOfNames));
    if (!nameTable && exports->NumberOfNames != 0) {
        ran = false;
        return names;
    }
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const size_t offset = fileOffset(nameTable[i]);
        const char* name = at(offset, 1);
        // One bad entry discards the names gathered so far, so the caller never gets a partial
        // list.
        if (!name) {
            ran = false;
            return {};
        }
        // The bytes left in the file bound the length, in case the last name has no terminator.
        names.emplace_back(name, strnlen(name, file.size() - offset));
    }
    return names;
}

} // namespace testsupport
