#include "ProductCatalog.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "InstallFiles.h"
#include "MarkupSTL.h"
#include "Platform/ExePath.h"
#include "Platform/TextConv.h"
#include "Settings.h"

namespace {

const char* const kGenericItem = "item";

// The ASCII letters alone are mapped, whatever the C library's locale.
inline char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Hashing and equality without regard to ASCII letter case.
struct ST_NoCaseHash {
    size_t operator()(const std::string& text) const
    {
        uint64_t hash = 14695981039346656037ull; // FNV-1a
        for (char c : text) {
            hash ^= static_cast<unsigned char>(LowerAscii(c));
            hash *= 1099511628211ull;
        }
        return static_cast<size_t>(hash);
    }
};
struct ST_NoCaseEqual {
    bool operator()(const std::string& a, const std::string& b) const
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (LowerAscii(a[i]) != LowerAscii(b[i]))
                return false;
        return true;
    }
};

// The catalogue as the lookups see it. Built from the file's bytes by one
// walk in document order, so a lookup answers exactly what a walk of the
// same bytes would answer.
struct ST_CatalogueIndex {
    bool bUsable = false; // loaded, well formed, "plixadoc" entered
    // Product id to name as the file writes them, ids compared without regard
    // to letter case: every "item" of every "devices" of every "devicegroup";
    // the first item of an id wins.
    std::unordered_map<std::string, std::string, ST_NoCaseHash, ST_NoCaseEqual> mapNames;
    // Names of the first "devicewithvoice" of the first "devicegroup".
    std::unordered_set<std::string, ST_NoCaseHash, ST_NoCaseEqual> setVoiceNames;
};

// Back to the top level of the document, before its first element.
void Rewind(CMarkupSTL& xml)
{
    while (xml.OutOfElem()) {
    }
    xml.ResetMainPos();
}

std::shared_ptr<const ST_CatalogueIndex> BuildIndex(const std::string& bytes)
{
    auto index = std::make_shared<ST_CatalogueIndex>();
    CMarkupSTL xml(CMarkupSTL::kReadOnly);
    if (!xml.SetDoc(bytes) || !xml.IsWellFormed() || !xml.FindElem("plixadoc") || !xml.IntoElem())
        return index;
    index->bUsable = true;
    while (xml.FindElem("devicegroup")) {
        xml.IntoElem();
        while (xml.FindElem("devices")) {
            xml.IntoElem();
            while (xml.FindElem(kGenericItem)) {
                std::string id = xml.GetAttrib("productid");
                if (index->mapNames.find(id) == index->mapNames.end())
                    index->mapNames.emplace(std::move(id), xml.GetAttrib("name"));
            }
            xml.OutOfElem();
        }
        xml.OutOfElem();
    }
    Rewind(xml);
    if (xml.FindElem("plixadoc") && xml.IntoElem() && xml.FindElem("devicegroup") && xml.IntoElem() &&
        xml.FindElem("devicewithvoice") && xml.IntoElem()) {
        while (xml.FindElem(kGenericItem))
            index->setVoiceNames.insert(xml.GetAttrib("name"));
    }
    return index;
}

// The catalogue is read anew at every lookup; it is parsed again only when
// its bytes differ from those of the last parse (the index is a function of
// the bytes alone, so a changed file is always seen).
std::shared_ptr<const ST_CatalogueIndex> CurrentCatalogue()
{
    static std::mutex s_mutex;
    static std::string s_strBytes;
    static std::shared_ptr<const ST_CatalogueIndex> s_pIndex;

    std::string bytes;
    try {
        const std::string path = PluginsConfigPath();
        platform::FileReadStatus status = platform::FileReadStatus::kMissing;
        if (path.empty() || !ReadWholeFile(path, bytes, &status)) {
            ReportUnreadableFile("GetProductName", path, status);
            return std::make_shared<ST_CatalogueIndex>();
        }
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            if (s_pIndex && bytes == s_strBytes)
                return s_pIndex;
        }
        std::shared_ptr<const ST_CatalogueIndex> index = BuildIndex(bytes);
        std::lock_guard<std::mutex> lock(s_mutex);
        s_strBytes.swap(bytes);
        s_pIndex = index;
        return index;
    } catch (...) {
        return std::make_shared<ST_CatalogueIndex>(); // out of memory: the file counts as unusable
    }
}

bool IsVoiceServiceOn()
{
    const std::string path = SysSettingPath();
    if (path.empty())
        return false;
    CMarkupSTL xml(CMarkupSTL::kReadOnly);
    platform::FileReadStatus status = platform::FileReadStatus::kMissing;
    const bool loaded = xml.Load(path, &status);
    ReportUnreadableFile("GetProductNameWithVoice", path, status);
    if (!loaded || !xml.IsWellFormed() || !xml.FindElem("plixadoc") || !xml.IntoElem() || !xml.FindElem("system") ||
        !xml.IntoElem())
        return false;
    const std::string text = xml.FindElem("servicevoice") ? xml.GetData() : std::string();
    return std::atoi(text.c_str()) != 0;
}

} // namespace

std::string GetExeDirA()
{
    try {
        const std::string file = ToNarrow(platform::GetExecutableFileName(260), platform::kCodePageAnsi);
        const size_t slash = file.find_last_of(platform::kPathSeparatorA);
        return slash == std::string::npos ? std::string() : file.substr(0, slash);
    } catch (...) {
        return std::string();
    }
}

std::string PluginsConfigPath()
{
    return InstallFilePath({"config", "PluginsConfig.xml"});
}

std::string SysSettingPath()
{
    return InstallFilePath({"SysSetting.xml"});
}

std::string ToLower(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

std::string ToUpper(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        c = UpperAscii(c);
    return out;
}

int CompareNoCase(const std::string& first, const std::string& second)
{
    const int order = ToLower(first).compare(ToLower(second));
    return order > 0 ? 1 : (order < 0 ? -1 : 0);
}

std::string GetProductName(std::string deviceName)
{
    const std::string key = ToLower(deviceName);
    const std::shared_ptr<const ST_CatalogueIndex> index = CurrentCatalogue();
    const auto it = index->mapNames.find(key);
    return it == index->mapNames.end() ? key : ToLower(it->second);
}

std::string GetProductNameWithVoice(std::string deviceName)
{
    // One reading of the catalogue serves both lookups.
    const std::string key = ToLower(deviceName);
    const std::shared_ptr<const ST_CatalogueIndex> index = CurrentCatalogue();
    if (!index->bUsable)
        return key;
    const auto it = index->mapNames.find(key);
    const std::string name = it == index->mapNames.end() ? key : ToLower(it->second);
    if (index->setVoiceNames.count(name) == 0 || !IsVoiceServiceOn())
        return name;
    return ToLower(name + "v1");
}
