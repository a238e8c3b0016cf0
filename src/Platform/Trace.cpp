/*
 * Appends trace records to text files through one shared writer per file name. A static map owns
 * the writers and has its own lock, while each writer's mutex keeps its records from mixing. The
 * file is opened and closed for each record, and a record whose file cannot be opened is dropped
 * silently.
 */
#include "Trace.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>

namespace {

// Line breaks inside a field would split the record; they become blanks.
std::string OneLine(const char* text)
{
    std::string s = text ? text : "";
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

} // namespace

CMorvekTrace* CMorvekTrace::instance(const char* fileName)
{
    static std::mutex s_mutex;
    static std::map<std::string, std::unique_ptr<CMorvekTrace>> s_traces;
    // A null name and an empty one share the same writer.
    const std::string name = fileName ? fileName : "";
    std::lock_guard<std::mutex> lock(s_mutex);
    auto& slot = s_traces[name];
    if (!slot)
        slot.reset(new CMorvekTrace(name));
    return slot.get();
}

void CMorvekTrace::Traceout(int level, const char* module, const char* file, int line, const char* message)
{
    char stamp[32] = {0};
    const std::time_t now = std::time(nullptr);
    std::tm tmNow{};
#ifdef _WIN32
    localtime_s(&tmNow, &now);
#else
    localtime_r(&now, &tmNow);
#endif
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tmNow);

    // Built before the lock is taken, so the mutex covers just the file access.
    const std::string text =
        OneLine(module) + " " + OneLine(file) + " " + std::to_string(line) + " " + OneLine(message);
    std::lock_guard<std::mutex> lock(m_mutex);
    std::FILE* f = std::fopen(m_strFileName.c_str(), "a");
    if (!f)
        return;
    std::fprintf(f, "%s %d %s\n", stamp, level, text.c_str());
    std::fclose(f);
}
