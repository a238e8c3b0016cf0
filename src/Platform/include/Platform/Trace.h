// The trace writer used when no host is known: one line per record.
#pragma once

#include <mutex>
#include <string>

class CMorvekTrace {
public:
    // One writer per file name, kept for the life of the process.
    static CMorvekTrace* instance(const char* fileName);

    // Appends "time level module file line message" as one line.
    void Traceout(int level, const char* module, const char* file, int line, const char* message);

    const std::string& FileName() const { return m_strFileName; }

private:
    explicit CMorvekTrace(std::string fileName) : m_strFileName(std::move(fileName)) {}
    std::string m_strFileName;
    std::mutex m_mutex;
};
