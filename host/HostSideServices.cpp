/*
 * Implements the services a plug-in reaches through the host object. QueryPluginInterface matches
 * an id and number and hands out a pointer to one of the host's service objects, or forwards the
 * request to the plug-in itself. From there, log calls become flushed records in a file, notices
 * go to a callback, and settings pass through to a store. Logging and notifying swallow
 * exceptions; a failed log write is remembered for WriteError instead of being returned. Records
 * reach the file only after Open has succeeded.
 */
#include "HostSideServices.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "HostSystem.h"

namespace host {
namespace {

// Null gives an empty string. strnlen stops at the limit, so longer text is cut there and a
// missing terminator is not read past it.
std::string Safe(const char* text, size_t limit = 4096)
{
    if (!text)
        return std::string();
    return std::string(text, strnlen(text, limit));
}

bool SameId(const char* a, const char* b)
{
    // tolower is undefined for negative char values, hence the casts.
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    // At least one string has ended here, so equality means both have: "log" against "logs"
    // compares the terminator with 's' and fails.
    return *a == *b;
}

std::mutex g_timeMutex;

std::string Timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    {
        // localtime returns a pointer to storage shared by the whole process, so the result is
        // copied before the lock is released.
        std::lock_guard<std::mutex> lock(g_timeMutex);
        const std::tm* local = std::localtime(&seconds);
        if (local)
            parts = *local;
    }
    char buffer[64];
    strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &parts);
    // Pads the milliseconds to three digits: 7 becomes ".007" and 45 becomes ".045".
    return std::string(buffer) + "." + (ms < 100 ? (ms < 10 ? "00" : "0") : "") + std::to_string(ms);
}

} // namespace

CLogService::~CLogService()
{
    if (m_pFile)
        fclose(m_pFile);
}

bool CLogService::Open(const std::string& path, std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strPath = path;
    std::error_code ec;
    // A directory that cannot be created is not reported here; opening the file then fails and
    // supplies the error.
    const std::filesystem::path file = std::filesystem::u8path(path);
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    m_pFile = platform::OpenFileUtf8(path, "ab");
    if (!m_pFile) {
        error = "cannot open the log file " + path + ": " + strerror(errno);
        return false;
    }
    // Writing a first record at once shows an unwritable file at start-up. On failure the handle
    // is reset to null, so Write and the destructor leave it alone.
    const std::string header = Timestamp() + " host started\n";
    if (fputs(header.c_str(), m_pFile) < 0 || fflush(m_pFile) != 0) {
        error = "cannot write the log file " + path + ": " + strerror(errno);
        fclose(m_pFile);
        m_pFile = nullptr;
        return false;
    }
    return true;
}

void CLogService::Write(int level, const char* module, const char* file, int line, const char* message)
try {
    // The record is built before the lock is taken, so threads wait only for the output itself.
    const std::string record = Timestamp() + " L" + std::to_string(level) + " " + Safe(module, 128) + " " +
                               Safe(file, 260) + ":" + std::to_string(line) + " " + Safe(message) + "\n";
    std::lock_guard<std::mutex> lock(m_mutex);
    // The emptiness test comes last: writing is attempted for each record even after a failure,
    // while only the first error text is kept.
    if (m_pFile && (fputs(record.c_str(), m_pFile) < 0 || fflush(m_pFile) != 0) && m_strWriteError.empty())
        m_strWriteError = "cannot write the log file " + m_strPath + ": " + strerror(errno);
    if (m_bEcho) {
        fprintf(stderr, "log: %s", record.c_str());
        fflush(stderr);
    }
} catch (...) {
    // Called on the plug-in's threads: nothing goes back to them. A record
    // that could not be built is reported at the end of the run.
    m_bRecordLost = true;
}

std::string CLogService::WriteError()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_strWriteError.empty() && m_bRecordLost)
        return "log records of " + m_strPath + " were lost (no memory)";
    return m_strWriteError;
}

bool CNotifyService::Notify(const char* targetId, int code, intptr_t /*word1*/, intptr_t /*word2*/)
try {
    // Without a handler the notice is dropped and still counts as delivered.
    if (m_fnHandler)
        m_fnHandler(Safe(targetId, 128), code);
    return true;
} catch (...) {
    return false; // not delivered; nothing goes back to the plug-in's thread
}

int CSystemSettingService::GetValue(const wchar_t* section, const wchar_t* key, wchar_t* buffer, int capacity,
                                    int /*scope*/)
{
    if (!section || !key || !buffer || capacity <= 0)
        return 0;
    // A missing key leaves the caller with an empty string, not old buffer contents.
    buffer[0] = L'\0';
    std::wstring value;
    if (!m_store.Get(section, key, value))
        return 0;
    // One place is reserved for the terminator: with capacity 4, "abcdef" is stored as "abc" and 3
    // is returned. The caller gets no other sign that the value was cut.
    const size_t length = std::min(value.size(), static_cast<size_t>(capacity - 1));
    value.copy(buffer, length);
    buffer[length] = L'\0';
    return static_cast<int>(length);
}

bool CSystemSettingService::SetValue(const wchar_t* section, const wchar_t* key, const wchar_t* value, int /*scope*/)
{
    if (!section || !key || !value)
        return false;
    return m_store.Set(section, key, value);
}

bool CPluginHost::QueryPluginInterface(const char* pluginId, int number, IBaseInterface** out)
{
    if (!out)
        return false;
    *out = nullptr;
    if (!pluginId)
        return false;
    // The id and number must both match; a known id with another number ends as null and false.
    // The pointer is borrowed: Release does nothing on these services.
    if (SameId(pluginId, kLogServiceId) && number == kLogServiceNumber)
        *out = &m_log;
    else if (SameId(pluginId, kNotifyServiceId) && number == kNotifyServiceNumber)
        *out = &m_notify;
    else if (SameId(pluginId, kSettingServiceId) && number == kSettingServiceNumber)
        *out = &m_settings;
    else if (SameId(pluginId, kDeviceMgrPluginId) && m_pPlugin)
        return m_pPlugin->GetInterface(number, out) && *out;
    return *out != nullptr;
}

} // namespace host
