// The shipped module's PE tables, read from the file: it exports the
// factory CreatePlugin alone, undecorated, and imports only system DLLs and
// the compiler runtime DLLs that are shipped beside it.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Win32Fixtures.h"

namespace {

// Each byte becomes one character, with no UTF-8 decoding, so the result matches the file only for
// ASCII paths. For example "/b/x.dll" becomes "Z:\b\x.dll".
std::wstring DrivePath(const char* unixPath)
{
    std::wstring path = L"Z:";
    for (const char* p = unixPath; *p; ++p)
        path += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return path;
}

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is defined only for unsigned char values
    // and EOF; a plain negative char would be outside that range.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A PE image read from its file, with bounds-checked access by file offset
// and by relative virtual address.
class PeImage {
public:
    // A file that cannot be opened leaves the image invalid without an exception, so tests check
    // Valid() first. A file that opens but is cut off inside its headers makes Parse throw
    // std::out_of_range instead.
    explicit PeImage(const std::wstring& path)
    {
        HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return;
        const DWORD size = ::GetFileSize(file, nullptr);
        m_data.resize(size);
        DWORD read = 0;
        const bool ok = ::ReadFile(file, m_data.data(), size, &read, nullptr) && read == size;
        ::CloseHandle(file);
        // A failed or short read empties the buffer, and Parse then stops at its size check
        // instead of reading a half-filled image.
        if (!ok)
            m_data.clear();
        Parse();
    }

    bool Valid() const { return m_bValid; }
    uint16_t Machine() const { return m_nMachine; }
    uint16_t Magic() const { return m_nMagic; }

    // Export names, and the number of exported functions (named or not).
    std::vector<std::string> ExportNames(uint32_t* functions) const
    {
        std::vector<std::string> names;
        *functions = 0;
        // Offsets in the export directory: 20 holds the number of functions, 24 the number of
        // names, 32 the RVA of the name table. More functions than names means that some are
        // exported by ordinal only. Without an export directory the result is empty and the count
        // 0.
        const uint32_t dir = m_exportRva;
        if (dir == 0)
            return names;
        *functions = U32(Rva(dir + 20));
        const uint32_t count = U32(Rva(dir + 24));
        const uint32_t nameTable = U32(Rva(dir + 32));
        // The name table is an array of 4-byte RVAs, so both the entry's address and the value
        // read from it go through Rva.
        for (uint32_t i = 0; i < count; ++i)
            names.push_back(String(U32(Rva(nameTable + 4 * i))));
        return names;
    }
    // The DLL name stored in the export directory.
    std::string ExportModuleName() const { return m_exportRva ? String(U32(Rva(m_exportRva + 12))) : ""; }

    std::vector<std::string> ImportedModules() const
    {
        std::vector<std::string> names;
        // Import descriptors are 20 bytes each, with the DLL name's RVA at offset 12 and the
        // address table's at 16. No count is stored: a descriptor with both fields zero ends the
        // list. An RVA of 0, meaning no import directory, skips the loop.
        for (uint32_t entry = m_importRva; entry; entry += 20) {
            const uint32_t nameRva = U32(Rva(entry + 12));
            if (nameRva == 0 && U32(Rva(entry + 16)) == 0)
                break;
            names.push_back(String(nameRva));
        }
        return names;
    }
    uint32_t DelayImportRva() const { return m_delayImportRva; }

private:
    // Little-endian. The result is 32 bits wide so that U32 can shift the upper half by 16 in
    // unsigned arithmetic.
    uint32_t U16(size_t offset) const
    {
        if (offset + 2 > m_data.size())
            throw std::out_of_range("PE read past the end");
        return m_data[offset] | (m_data[offset + 1] << 8);
    }
    uint32_t U32(size_t offset) const { return U16(offset) | (U16(offset + 2) << 16); }
    // The file offset of a relative virtual address, through the section table.
    size_t Rva(uint32_t rva) const
    {
        // A section at virtual address 0x1000 with its raw data at 0x400 maps RVA 0x1010 to file
        // offset 0x410. The returned offset is not compared with the file size here; U16 and
        // String do that when they read.
        for (const Section& s : m_lstSections)
            if (rva >= s.virtualAddress && rva < s.virtualAddress + std::max(s.virtualSize, s.rawSize))
                return s.rawPointer + (rva - s.virtualAddress);
        throw std::out_of_range("RVA outside every section");
    }
    std::string String(uint32_t rva) const
    {
        std::string text;
        // The text ends at the first zero byte or, without one, at the end of the file.
        for (size_t offset = Rva(rva); offset < m_data.size() && m_data[offset]; ++offset)
            text += static_cast<char>(m_data[offset]);
        return text;
    }

    void Parse()
    {
        // 0x40 is the size of the DOS header, so the read at 0x3C below lies inside the data. Each
        // early return leaves m_bValid false.
        if (m_data.size() < 0x40 || m_data[0] != 'M' || m_data[1] != 'Z')
            return;
        const size_t pe = U32(0x3C);
        if (U32(pe) != 0x00004550) // "PE\0\0"
            return;
        const size_t fileHeader = pe + 4;
        m_nMachine = static_cast<uint16_t>(U16(fileHeader));
        const uint32_t sections = U16(fileHeader + 2);
        const uint32_t optionalSize = U16(fileHeader + 16);
        // The optional header follows the 20-byte file header.
        const size_t optional = fileHeader + 20;
        m_nMagic = static_cast<uint16_t>(U16(optional));
        // The offsets 92 and 96 below hold for PE32 only, so a 64-bit image stops here. Its
        // machine and magic are already stored, but it stays invalid.
        if (m_nMagic != 0x10B) // PE32
            return;
        const uint32_t directories = U32(optional + 92);
        const size_t directory = optional + 96;
        // A directory entry is 8 bytes, the RVA followed by the size. An index beyond the stored
        // count gives 0, the same as an absent directory. Index 0 is the export table, 1 the
        // import table and 13 the delay-import table.
        const auto dirRva = [&](uint32_t index) { return index < directories ? U32(directory + 8 * index) : 0; };
        m_exportRva = dirRva(0);
        m_importRva = dirRva(1);
        m_delayImportRva = dirRva(13);
        // The section table starts where the declared size of the optional header ends, not after
        // a fixed number of directories.
        const size_t table = optional + optionalSize;
        for (uint32_t i = 0; i < sections; ++i) {
            const size_t s = table + 40 * i;
            // The 40-byte section header stores these four fields from offset 8 on in the order in
            // which Section declares them; the initializer depends on that order.
            m_lstSections.push_back({U32(s + 8), U32(s + 12), U32(s + 16), U32(s + 20)});
        }
        m_bValid = true;
    }

    struct Section {
        uint32_t virtualSize;
        uint32_t virtualAddress;
        uint32_t rawSize;
        uint32_t rawPointer;
    };
    std::vector<unsigned char> m_data;
    std::vector<Section> m_lstSections;
    uint32_t m_exportRva = 0;
    uint32_t m_importRva = 0;
    uint32_t m_delayImportRva = 0;
    uint16_t m_nMachine = 0;
    uint16_t m_nMagic = 0;
    bool m_bValid = false;
};

class PeImageTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so the file is read and parsed again every
    // time.
    PeImage m_image{DrivePath(DMP_PLUGIN_DLL)};
};

TEST_F(PeImageTest, IsA32BitImage)
{
    ASSERT_TRUE(m_image.Valid());
    EXPECT_EQ(m_image.Machine(), 0x14C); // IMAGE_FILE_MACHINE_I386
    EXPECT_EQ(m_image.Magic(), 0x10B);   // PE32
}

TEST_F(PeImageTest, ExportsCreatePluginAloneUndecorated)
{
    ASSERT_TRUE(m_image.Valid());
    uint32_t functions = 0;
    const std::vector<std::string> names = m_image.ExportNames(&functions);
    // Comparing the whole vector rejects extra names as well as a decorated one.
    EXPECT_EQ(names, std::vector<std::string>{"CreatePlugin"});
    EXPECT_EQ(functions, 1u) << "no exports by ordinal alone";
    EXPECT_EQ(Lower(m_image.ExportModuleName()), "devicemgrplugin.dll");

    // The loader finds it by that name.
    HMODULE module = ::LoadLibraryW(DrivePath(DMP_PLUGIN_DLL).c_str());
    ASSERT_NE(module, nullptr) << ::GetLastError();
    EXPECT_NE(::GetProcAddress(module, "CreatePlugin"), nullptr);
    // A leading underscore is the usual decoration of a 32-bit cdecl name.
    EXPECT_EQ(::GetProcAddress(module, "_CreatePlugin"), nullptr);
    ::FreeLibrary(module);
}

TEST_F(PeImageTest, ImportsOnlySystemAndShippedRuntimeModules)
{
    ASSERT_TRUE(m_image.Valid());
    const std::set<std::string> allowed = {"kernel32.dll", "advapi32.dll",       "setupapi.dll",
                                           "ole32.dll",    "oleaut32.dll",       "msvcrt.dll",
                                           "user32.dll",   "libgcc_s_dw2-1.dll", "libwinpthread-1.dll"};
    // Windows ignores case in module names and linkers spell them differently, so names are
    // lowered before they are compared with the lower-case lists.
    std::set<std::string> imported;
    for (const std::string& name : m_image.ImportedModules()) {
        imported.insert(Lower(name));
        EXPECT_TRUE(allowed.count(Lower(name))) << "imports " << name;
    }
    EXPECT_EQ(m_image.DelayImportRva(), 0u) << "no delay-loaded modules";
    // The real backend: registry, device sets and COM come from the system.
    for (const char* needed : {"kernel32.dll", "advapi32.dll", "setupapi.dll", "ole32.dll", "oleaut32.dll"})
        EXPECT_TRUE(imported.count(needed)) << "does not import " << needed;

    // The runtime modules it imports lie beside it.
    std::wstring directory = DrivePath(DMP_PLUGIN_DLL);
    // Keeps the trailing backslash: "Z:\b\x.dll" becomes "Z:\b\", and a file name can be appended
    // directly.
    directory.erase(directory.rfind(L'\\') + 1);
    for (const char* runtime : {"libgcc_s_dw2-1.dll", "libwinpthread-1.dll"}) {
        // A build that does not import a runtime DLL passes; only an imported one has to lie in
        // the directory.
        if (!imported.count(runtime))
            continue;
        std::wstring path = directory;
        for (const char* p = runtime; *p; ++p)
            path += static_cast<wchar_t>(*p);
        EXPECT_NE(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << runtime << " not beside the module";
    }
}

} // namespace
