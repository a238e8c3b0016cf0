#include "Profile.h"

#include <cwctype>
#include <fstream>
#include <sstream>

#include "SystemCalls.h"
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

} // namespace

std::wstring ReadProfileString(const std::wstring& section, const std::wstring& key, const std::wstring& defaultValue,
                              const std::wstring& fileName, size_t capacity)
{
    std::ifstream in;
    if (!detail::OpenInputFile(fileName, in))
        return Cut(defaultValue, capacity);

    const std::wstring wantSection = Trim(section);
    const std::wstring wantKey = Trim(key);
    std::string raw;
    bool inSection = false;
    bool first = true;
    while (std::getline(in, raw)) {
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
