#include "SettingsStore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "HostSystem.h"
#include "Platform/AtomicFile.h"
#include "Platform/TextConv.h"

namespace host {
namespace fs = std::filesystem;

namespace {

std::string Trim(const std::string& text)
{
    // The carriage return counts as blank because the file is read as binary, where lines ending
    // in CR LF keep it.
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return std::string();
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

} // namespace

bool CSettingsStore::Load(const std::string& path, std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strPath = path;
    // Emptied before the file is looked at, so old values do not outlive a load that fails.
    m_lstValues.clear();
    std::error_code ec;
    const fs::file_status status = fs::status(fs::u8path(path), ec);
    if (ec || status.type() == fs::file_type::not_found) {
        // A missing file may be reported through ec as well as through the type, so that one error
        // is let through; others, such as a refused access, fail the load.
        if (ec && ec != std::errc::no_such_file_or_directory) {
            error = "cannot read the settings file " + path + ": " + ec.message();
            return false;
        }
        return true; // no file yet
    }
    if (status.type() != fs::file_type::regular) {
        error = "cannot read the settings file " + path + ": not a regular file";
        return false;
    }
    std::ifstream in(fs::u8path(path), std::ios::binary);
    if (!in) {
        error = "cannot read the settings file " + path + ": " + strerror(errno);
        return false;
    }
    std::string text;
    char buffer[4096];
    // The last block is usually short: read then fails, but gcount still tells how much came. A
    // file of 5000 bytes gives 4096, then 904, then 0, which ends the loop.
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        // Checked after each block, so a huge file is given up early instead of being read whole
        // into memory.
        if (text.size() > kMaxSettingsBytes) {
            error = "cannot read the settings file " + path + ": larger than " + std::to_string(kMaxSettingsBytes) +
                    " bytes";
            return false;
        }
    }
    // The loop also ends at the normal end of the file; only bad() tells a real read error from
    // that.
    if (in.bad()) {
        error = "cannot read the settings file " + path + ": read error";
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    std::wstring section;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        line = Trim(line);
        // Comments take whole lines only: "a=1 # x" stores the value "1 # x".
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        const std::string place = path + ":" + std::to_string(number) + ": ";
        if (line[0] == '[') {
            // The shortest header has one character between the brackets, so "[]" is refused.
            if (line.back() != ']' || line.size() < 3) {
                error = "cannot read the settings file " + place + "a section is written [name]";
                return false;
            }
            section = platform::Utf8ToWide(line.substr(1, line.size() - 2));
            if (section.empty()) {
                error = "cannot read the settings file " + place + "the section name is not valid UTF-8";
                return false;
            }
            continue;
        }
        // The first equals sign divides the line, so a value may hold more of them: "a=b=c" gives
        // key "a" and value "b=c".
        const size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0 || section.empty()) {
            error = "cannot read the settings file " + place +
                    (section.empty() ? "a key before any [section]" : "expected key=value");
            return false;
        }
        const std::string keyText = Trim(line.substr(0, equals));
        const std::string valueText = Trim(line.substr(equals + 1));
        const std::wstring key = platform::Utf8ToWide(keyText);
        const std::wstring value = platform::Utf8ToWide(valueText);
        // The key text cannot be empty here, so an empty wide key is taken as a failed conversion.
        // A value may be empty, as in "a=", so it counts as failed only if its text was not.
        if (key.empty() || (value.empty() && !valueText.empty())) {
            error = "cannot read the settings file " + place + "not valid UTF-8";
            return false;
        }
        // When a key appears twice in a section, the later line wins.
        m_lstValues[{section, key}] = value;
    }
    return true;
}

bool CSettingsStore::CheckWritable(std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const fs::path file = fs::u8path(m_strPath);
    std::error_code ec;
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path(), ec);
        if (ec) {
            error = "cannot create the settings directory " + file.parent_path().u8string() + ": " + ec.message();
            return false;
        }
    }
    const fs::path probe = fs::u8path(m_strPath + ".probe");
    // Save makes its new file beside the old one, so a small file in the same directory tries this
    // out without touching the settings. The flush makes the write reach the system, where a full
    // disk shows.
    FILE* f = platform::OpenFileUtf8(m_strPath + ".probe", "wb");
    if (!f || fputs("probe\n", f) < 0 || fflush(f) != 0) {
        // The message is built before the file is closed and removed, since either could change
        // errno.
        error = "cannot write beside the settings file " + m_strPath + ": " + strerror(errno);
        if (f)
            fclose(f);
        fs::remove(probe, ec);
        return false;
    }
    fclose(f);
    fs::remove(probe, ec);
    return true;
}

bool CSettingsStore::Get(const std::wstring& section, const std::wstring& key, std::wstring& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_lstValues.find({section, key});
    if (it == m_lstValues.end())
        return false;
    value = it->second;
    return true;
}

bool CSettingsStore::Set(const std::wstring& section, const std::wstring& key, const std::wstring& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The value changes in memory before the file is written and stays changed if that fails. Get
    // then returns the new value, and the next Set tries to write it again with the rest.
    m_lstValues[{section, key}] = value;
    std::string error;
    if (!Save(error)) {
        // Kept for WriteError; a later Set that succeeds does not clear it.
        m_strWriteError = error;
        return false;
    }
    return true;
}

std::string CSettingsStore::WriteError()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strWriteError;
}

bool CSettingsStore::Save(std::string& error)
{
    std::string text = "# Settings of the device manager host\n";
    std::wstring section;
    for (const auto& entry : m_lstValues) {
        // A header is written when the section changes, which relies on the entries of a section
        // following one another in m_lstValues.
        if (entry.first.first != section) {
            section = entry.first.first;
            text += "[" + platform::WideToUtf8(section) + "]\n";
        }
        // Line breaks would end the value early: they are not stored.
        std::string value = platform::WideToUtf8(entry.second);
        // Only the copy for the file is changed: "a\r\nb" is written as "a", two spaces and "b",
        // while Get still returns the line break until the next Load.
        for (char& c : value) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
        text += platform::WideToUtf8(entry.first.second) + "=" + value + "\n";
    }
    // A new file beside the old one, on the disk before it takes the old
    // one's place: a failure at any point leaves the old file whole.
    std::string reason;
    if (!platform::WriteFileAtomicallyUtf8(m_strPath, text, reason)) {
        error = "cannot write the settings file " + m_strPath + ": " + reason;
        return false;
    }
    return true;
}

} // namespace host
