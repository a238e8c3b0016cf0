#include "Profile.h"

#include <algorithm>
#include <cwctype>
#include <memory>
#include <mutex>

#include "Clock.h"
#include "TextConv.h"

namespace platform {
namespace {

std::wstring Trim(const std::wstring& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == L' ' || s[b] == L'\t' || s[b] == L'\r' || s[b] == L'\n'))
        ++b;
    while (e > b && (s[e - 1] == L' ' || s[e - 1] == L'\t' || s[e - 1] == L'\r' || s[e - 1] == L'\n'))
        --e;
    return s.substr(b, e - b);
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

std::wstring Cut(std::wstring s, size_t capacity)
{
    if (capacity == 0)
        return std::wstring();
    if (s.size() > capacity - 1)
        s.resize(capacity - 1);
    return s;
}

// Decodes the file leniently: a line that is not valid UTF-8 is taken byte by byte.
std::wstring DecodeLine(const std::string& line)
{
    std::wstring w = Utf8ToWide(line);
    if (w.empty() && !line.empty()) {
        for (unsigned char c : line)
            w += static_cast<wchar_t>(c);
    }
    return w;
}

// The bytes of the last file read, and what it was when it was read.
struct ST_ProfileCache {
    bool bValid = false;
    std::wstring strPath;
    FileStamp stamp;
    int64_t nReadAtMs = 0;
    std::shared_ptr<const std::string> pBytes;
};

std::mutex g_cacheMutex;
ST_ProfileCache g_cache;

// True when no change after the reading can have left the file's times as
// they were: both times lie a settle span before the reading, by the
// platform clock.
bool IsSettled(const ST_ProfileCache& cache)
{
    const int64_t latestMs = std::max(cache.stamp.nModifiedNs, cache.stamp.nChangedNs) / 1000000;
    return latestMs <= cache.nReadAtMs - kProfileSettleMs;
}

// The file's bytes, from the cache when the file is the one kept there.
FileReadStatus ReadFileBytes(const std::wstring& fileName, std::shared_ptr<const std::string>& bytes)
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    const bool usable = g_cache.bValid && g_cache.strPath == fileName && IsSettled(g_cache);
    FileStamp stamp;
    auto read = std::make_shared<std::string>();
    const FileReadStatus status =
        ReadRegularFileW(fileName, *read, kMaxInstallFileBytes, &stamp, usable ? &g_cache.stamp : nullptr);
    if (status == FileReadStatus::kUnchanged) {
        bytes = g_cache.pBytes;
        return FileReadStatus::kRead;
    }
    g_cache = ST_ProfileCache();
    if (status == FileReadStatus::kRead) {
        g_cache.strPath = fileName;
        g_cache.stamp = stamp;
        g_cache.nReadAtMs = NowMs();
        g_cache.pBytes = read;
        g_cache.bValid = true;
        bytes = read;
    }
    return status;
}

} // namespace

std::wstring ReadProfileString(const std::wstring& section, const std::wstring& key, const std::wstring& defaultValue,
                               const std::wstring& fileName, size_t capacity, FileReadStatus* status)
{
    std::shared_ptr<const std::string> file;
    const FileReadStatus read = ReadFileBytes(fileName, file);
    if (status)
        *status = read;
    if (read != FileReadStatus::kRead)
        return Cut(defaultValue, capacity);
    const std::string& bytes = *file;

    const std::wstring wantSection = Trim(section);
    const std::wstring wantKey = Trim(key);
    bool inSection = false;
    bool first = true;
    size_t lineBegin = 0;
    while (lineBegin < bytes.size()) {
        size_t lineEnd = bytes.find('\n', lineBegin);
        if (lineEnd == std::string::npos)
            lineEnd = bytes.size();
        std::string raw = bytes.substr(lineBegin, lineEnd - lineBegin);
        lineBegin = lineEnd + 1;
        if (first) {
            first = false;
            if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0)
                raw.erase(0, 3);
        }
        const std::wstring line = Trim(DecodeLine(raw));
        if (line.empty() || line[0] == L';')
            continue;
        if (line[0] == L'[') {
            // A header runs to the last ']'; a line without one is no header
            // and is read as an entry of the current section.
            const size_t close = line.rfind(L']');
            if (close != std::wstring::npos) {
                if (inSection)
                    break; // only the first section of the name counts
                inSection = EqualNoCase(Trim(line.substr(1, close - 1)), wantSection);
                continue;
            }
        }
        if (!inSection)
            continue;
        // An entry without '=' is a key with an empty value.
        const size_t eq = line.find(L'=');
        if (!EqualNoCase(Trim(line.substr(0, eq)), wantKey))
            continue;
        if (eq == std::wstring::npos)
            return Cut(defaultValue, capacity);
        std::wstring value = Trim(line.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return Cut(value, capacity);
    }
    return Cut(defaultValue, capacity);
}

} // namespace platform
