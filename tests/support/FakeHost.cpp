#include "FakeHost.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <utility>

#include "BoundaryValues.h"

namespace testsupport {

void FakeLogService::Write(int level, const char* module, const char* file, int line, const char* message)
{
    // Null texts become empty strings, since building a std::string from a null pointer is
    // undefined.
    LogRecord record{level, module ? module : "", file ? file : "", line, message ? message : ""};
    if (onWrite)
        onWrite(record); // outside the lock: the hook may hold the writer
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kept after the hook returns, so a hook that calls Records() does not see its own record yet,
    // and a writer held in the hook is listed after those that passed it.
    m_lstRecords.push_back(std::move(record));
}

std::vector<LogRecord> FakeLogService::Records()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lstRecords;
}

bool FakeLogService::Contains(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A case-sensitive substring search; an empty text matches as soon as there is one record.
    return std::any_of(m_lstRecords.begin(), m_lstRecords.end(),
                       [&](const LogRecord& r) { return r.message.find(text) != std::string::npos; });
}

void FakeLogService::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lstRecords.clear();
}

bool FakeNotifyService::Notify(const char* targetId, int code, intptr_t word1, intptr_t word2)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lstRecords.push_back({targetId ? targetId : "", code, word1, word2});
    return true;
}

std::vector<NotifyRecord> FakeNotifyService::Records()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lstRecords;
}

int FakeSettingService::GetValue(const wchar_t* section, const wchar_t* key, wchar_t* buffer, int capacity, int scope)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bRecordReadScopes)
        m_lstReadScopes.push_back(scope);
    auto it = m_values.find({section ? section : L"", key ? key : L"", scope});
    if (it == m_values.end() || !buffer || capacity <= 0)
        return 0;
    size_t n = std::min(it->second.size(), static_cast<size_t>(capacity - 1));
    std::wmemcpy(buffer, it->second.data(), n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

bool FakeSettingService::SetValue(const wchar_t* section, const wchar_t* key, const wchar_t* value, int scope)
{
    // Put takes the mutex, which is not recursive, so it must not be locked here.
    Put(section ? section : L"", key ? key : L"", value ? value : L"", scope);
    return true;
}

void FakeSettingService::Put(const std::wstring& section, const std::wstring& key, const std::wstring& value, int scope)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values[{section, key, scope}] = value;
}

std::wstring FakeSettingService::Get(const std::wstring& section, const std::wstring& key, int scope)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_values.find({section, key, scope});
    return it == m_values.end() ? std::wstring() : it->second;
}

void FakeSettingService::RecordReadScopes(bool record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bRecordReadScopes = record;
}

std::vector<int> FakeSettingService::ReadScopes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lstReadScopes;
}

bool FakeHost::QueryPluginInterface(const char* pluginId, int number, IBaseInterface** out)
{
    // Counts every query, refused ones included.
    ++queries;
    if (out)
        *out = nullptr;
    if (!pluginId || !out)
        return false;
    if (logAvailable && std::strcmp(pluginId, boundary::kLogServiceId) == 0 && number == boundary::kLogServiceNumber) {
        log.AddRef();
        *out = &log;
        return true;
    }
    // The two misbehaving answers are tested before notifyAvailable, so they apply even when that
    // is false; with both set, the null answer wins.
    if (notifyAnswersNull && std::strcmp(pluginId, boundary::kNotifyServiceId) == 0 &&
        number == boundary::kNotifyServiceNumber)
        return true;
    if (notifyAnswersWrongType && std::strcmp(pluginId, boundary::kNotifyServiceId) == 0 &&
        number == boundary::kNotifyServiceNumber) {
        // Counted on wrongService, so a test can check that a failed conversion still gives the
        // reference back.
        wrongService.AddRef();
        *out = &wrongService;
        return true;
    }
    if (notifyAvailable && std::strcmp(pluginId, boundary::kNotifyServiceId) == 0 &&
        number == boundary::kNotifyServiceNumber) {
        notify.AddRef();
        *out = &notify;
        return true;
    }
    if (settingsAvailable && std::strcmp(pluginId, boundary::kSystemSettingServiceId) == 0 &&
        number == boundary::kSystemSettingServiceNumber) {
        settings.AddRef();
        *out = &settings;
        return true;
    }
    return false;
}

} // namespace testsupport
