// A host for tests: the log, notify and system-setting services, each
// recording what it is asked and counting its references.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "InterfaceStubs.h"
#include "PluginHost.h"

namespace testsupport {

struct LogRecord {
    int level;
    std::string module;
    std::string file;
    int line;
    std::string message;
};

struct NotifyRecord {
    std::string targetId;
    int code;
    intptr_t word1;
    intptr_t word2;
};

// Counts the references handed out and given back.
class RefCounted {
public:
    int Acquired() const { return m_nAcquired.load(); }
    int Released() const { return m_nReleased.load(); }
    void AddRef() { ++m_nAcquired; }

protected:
    void CountRelease() { ++m_nReleased; }

private:
    std::atomic<int> m_nAcquired{0};
    std::atomic<int> m_nReleased{0};
};

class FakeLogService : public ILogService, public RefCounted {
public:
    void Release() override { CountRelease(); }
    int GetLastErrorCode() override { return 0; }
    void Write(int level, const char* module, const char* file, int line, const char* message) override;

    std::vector<LogRecord> Records();
    // True when some record's message contains the text.
    bool Contains(const std::string& text);
    void Clear();

    // Called with each record before it is kept, on the writer's thread.
    // Set before the code under test runs.
    std::function<void(const LogRecord&)> onWrite;

private:
    std::mutex m_mutex;
    std::vector<LogRecord> m_lstRecords;
};

class FakeNotifyService : public NotifyServiceStub, public RefCounted {
public:
    void Release() override { CountRelease(); }
    int GetLastErrorCode() override { return 0; }
    bool Notify(const char* targetId, int code, intptr_t word1, intptr_t word2) override;

    std::vector<NotifyRecord> Records();

private:
    std::mutex m_mutex;
    std::vector<NotifyRecord> m_lstRecords;
};

class FakeSettingService : public ISystemSettingService, public RefCounted {
public:
    void Release() override { CountRelease(); }
    int GetLastErrorCode() override { return 0; }
    int GetValue(const wchar_t* section, const wchar_t* key, wchar_t* buffer, int capacity, int scope) override;
    bool SetValue(const wchar_t* section, const wchar_t* key, const wchar_t* value, int scope) override;

    // Values are kept per scope flag: a read finds only what was stored
    // with the scope it names. Scope 1 is where the plug-in writes.
    void Put(const std::wstring& section, const std::wstring& key, const std::wstring& value, int scope = 1);
    std::wstring Get(const std::wstring& section, const std::wstring& key, int scope = 1);
    // The scope flag of every GetValue, in order; a long run (the soak)
    // turns the record off, so that it does not grow with every read.
    std::vector<int> ReadScopes();
    void RecordReadScopes(bool record);

private:
    std::mutex m_mutex;
    std::map<std::tuple<std::wstring, std::wstring, int>, std::wstring> m_values;
    std::vector<int> m_lstReadScopes;
    bool m_bRecordReadScopes = true;
};

// A service of another interface type, handed out where a test wants the
// plug-in's checked conversion to fail.
class FakeOtherService : public IBaseInterface, public RefCounted {
public:
    void Release() override { CountRelease(); }
    int GetLastErrorCode() override { return 0; }
};

class FakeHost : public PluginHostStub {
public:
    // Answers the three service ids with their numbers, as the host defines
    // them (BoundaryValues.h); anything else, or a service switched off,
    // gives false and a null pointer.
    bool QueryPluginInterface(const char* pluginId, int number, IBaseInterface** out) override;

    FakeLogService log;
    FakeNotifyService notify;
    FakeSettingService settings;
    std::atomic<bool> logAvailable{true};
    std::atomic<bool> notifyAvailable{true};
    std::atomic<bool> settingsAvailable{true};
    // The notify service's lookup answers true but hands out a null pointer.
    std::atomic<bool> notifyAnswersNull{false};
    // The notify service's lookup hands out wrongService instead.
    std::atomic<bool> notifyAnswersWrongType{false};
    FakeOtherService wrongService;
    std::atomic<int> queries{0};
};

} // namespace testsupport
