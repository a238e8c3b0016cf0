#include "ProductCatalog.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "AsciiCase.h"
#include "InstallFiles.h"
#include "MarkupSTL.h"
#include "Platform/ExePath.h"
#include "Platform/TextConv.h"
#include "ReadMemo.h"
#include "Settings.h"

namespace {

const char* const kGenericItem = "item";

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
    bool operator()(const std::string& a, const std::string& b) const { return EqualNoCaseAscii(a, b); }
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

// What a lookup needs of the catalogue for one device name.
struct ST_Answer {
    bool bUsable = false;      // loaded, well formed, "plixadoc" entered
    bool bFound = false;       // an item lists the id
    std::string strName;       // that item's name as the file writes it
    bool bVoiceListed = false; // the product name is in the voice list (when asked)
};

// The product name a lookup goes on with: the item's, or the key itself.
std::string NameOf(const ST_Answer& answer, const std::string& key)
{
    return answer.bFound ? ToLower(answer.strName) : key;
}

// One walk of the bytes in document order, for the first lookup after a
// change: the same answer as the index of the same bytes, without building
// an index that a catalogue read only once would not use.
ST_Answer WalkCatalogue(const std::string& bytes, const std::string& key, bool voice)
{
    ST_Answer answer;
    CMarkupSTL xml(CMarkupSTL::kReadOnly);
    if (!xml.SetDoc(bytes) || !xml.IsWellFormed() || !xml.FindElem("plixadoc") || !xml.IntoElem())
        return answer;
    answer.bUsable = true;
    while (!answer.bFound && xml.FindElem("devicegroup")) {
        xml.IntoElem();
        while (!answer.bFound && xml.FindElem("devices")) {
            xml.IntoElem();
            if (xml.FindElemWithAttribNoCase(kGenericItem, "productid", key)) {
                answer.bFound = true;
                answer.strName = xml.GetAttrib("name");
            }
            xml.OutOfElem();
        }
        xml.OutOfElem();
    }
    if (!voice)
        return answer;
    const std::string name = NameOf(answer, key);
    Rewind(xml);
    if (xml.FindElem("plixadoc") && xml.IntoElem() && xml.FindElem("devicegroup") && xml.IntoElem() &&
        xml.FindElem("devicewithvoice") && xml.IntoElem()) {
        answer.bVoiceListed = xml.FindElemWithAttribNoCase(kGenericItem, "name", name);
    }
    return answer;
}

ST_Answer AnswerFromIndex(const ST_CatalogueIndex& index, const std::string& key, bool voice)
{
    ST_Answer answer;
    answer.bUsable = index.bUsable;
    const auto it = index.mapNames.find(key);
    if (it != index.mapNames.end()) {
        answer.bFound = true;
        answer.strName = it->second;
    }
    if (voice)
        answer.bVoiceListed = index.setVoiceNames.count(NameOf(answer, key)) != 0;
    return answer;
}

// The catalogue is read anew at every lookup. Bytes that differ from the
// last lookup's are walked once; the index of the bytes is built when the
// same bytes come again.
ST_Answer LookUp(const std::string& path, const std::string& key, bool voice)
{
    static CReadMemo<ST_CatalogueIndex> s_memo;
    try {
        const CReadMemo<ST_CatalogueIndex>::ST_Read read = s_memo.Read(path, "GetProductName");
        if (!read.bRead)
            return ST_Answer();
        if (read.bChanged)
            return WalkCatalogue(*read.pBytes, key, voice);
        std::shared_ptr<const ST_CatalogueIndex> index = read.pMade;
        if (!index) {
            index = BuildIndex(*read.pBytes);
            s_memo.Keep(read, index);
        }
        return AnswerFromIndex(*index, key, voice);
    } catch (...) {
        return ST_Answer(); // out of memory: the file counts as unusable
    }
}

// The voice switch of the system settings file; false when it cannot be
// used. Parsed again only when its bytes changed.
bool IsVoiceServiceOn(const std::string& path)
{
    static CReadMemo<bool> s_memo;
    const CReadMemo<bool>::ST_Read read = s_memo.Read(path, "GetProductNameWithVoice");
    if (!read.bRead)
        return false;
    if (read.pMade)
        return *read.pMade;
    CMarkupSTL xml(CMarkupSTL::kReadOnly);
    bool on = false;
    if (xml.SetDoc(*read.pBytes) && xml.IsWellFormed() && xml.FindElem("plixadoc") && xml.IntoElem() &&
        xml.FindElem("system") && xml.IntoElem()) {
        const std::string text = xml.FindElem("servicevoice") ? xml.GetData() : std::string();
        on = std::atoi(text.c_str()) != 0;
    }
    s_memo.Keep(read, std::make_shared<const bool>(on));
    return on;
}

} // namespace

std::string GetExeDirA()
{
    // The executable's name is asked anew at every call; only the directory
    // made of it is remembered, with the name it was made of.
    static std::mutex s_mutex;
    static std::wstring s_strFile;
    static std::string s_strDirectory;
    try {
        const std::wstring file = platform::GetExecutableFileName(260);
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            if (!file.empty() && file == s_strFile)
                return s_strDirectory;
        }
        const std::string narrow = ToNarrow(file, platform::kCodePageAnsi);
        const size_t slash = narrow.find_last_of(platform::kPathSeparatorA);
        const std::string directory = slash == std::string::npos ? std::string() : narrow.substr(0, slash);
        std::lock_guard<std::mutex> lock(s_mutex);
        s_strFile = file;
        s_strDirectory = directory;
        return directory;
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
    return NameOf(LookUp(PluginsConfigPath(), key, false), key);
}

std::string GetProductNameWithVoice(std::string deviceName)
{
    // One reading of the catalogue serves both lookups, and one answer of
    // the executable's directory both paths.
    const std::string key = ToLower(deviceName);
    const std::string directory = GetExeDirA();
    const ST_Answer answer = LookUp(InstallFilePathIn(directory, {"config", "PluginsConfig.xml"}), key, true);
    if (!answer.bUsable)
        return key;
    const std::string name = NameOf(answer, key);
    if (!answer.bVoiceListed || !IsVoiceServiceOn(InstallFilePathIn(directory, {"SysSetting.xml"})))
        return name;
    return ToLower(name + "v1");
}
