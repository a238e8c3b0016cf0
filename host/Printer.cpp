#include "Printer.h"

#include "JsonRecords.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

int64_t CPrinter::ElapsedMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
}

int64_t CPrinter::LastPrintMs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nLastPrintMs;
}

void CPrinter::Print(const std::string& type, const std::string& text, const nlohmann::json& fields)
{
    const int64_t now = ElapsedMs();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nLastPrintMs = now;
    if (m_bJson) {
        nlohmann::json line = fields.is_object() ? fields : nlohmann::json::object();
        // Every record of a type has the same keys: what does not apply is null.
        if (const std::vector<std::string>* keys = JsonRecordKeys(type)) {
            for (const std::string& key : *keys) {
                if (!line.contains(key))
                    line[key] = nullptr;
            }
        }
        line["v"] = kJsonSchemaVersion;
        line["t"] = static_cast<double>(now) / 1000.0;
        line["type"] = type;
        line["text"] = text;
        // Texts from modules may hold any bytes: replace what is not UTF-8.
        Write(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } else {
        char stamp[32];
        snprintf(stamp, sizeof(stamp), "[%4lld.%03lld] ", static_cast<long long>(now / 1000),
                 static_cast<long long>(now % 1000));
        Write(stamp + text);
    }
}

void CPrinter::SetLineEditor(platform::CLineEditor* editor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pEditor = editor;
}

void CPrinter::Write(const std::string& line)
{
    if (m_bOutputFailed)
        return;
    if (m_pEditor)
        m_pEditor->HideLine();
    errno = 0;
    const bool written =
        fwrite(line.data(), 1, line.size(), stdout) == line.size() && fputc('\n', stdout) != EOF && fflush(stdout) == 0;
    if (m_pEditor)
        m_pEditor->ShowLine();
    if (!written || ferror(stdout)) {
        m_bOutputFailed = true;
        m_strOutputError = errno ? strerror(errno) : "write error";
    }
}

bool CPrinter::OutputFailed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bOutputFailed;
}

std::string CPrinter::OutputError()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strOutputError;
}

void CPrinter::Progress(const std::string& text)
{
    if (m_bJson)
        return;
    Print("progress", text);
}

void CPrinter::Error(const std::string& text)
{
    // With --json an error is a record too (a start-up error included);
    // the error stream keeps the line for people.
    if (m_bJson)
        Print("error", text);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pEditor)
        m_pEditor->HideLine();
    fprintf(stderr, "devmgr-host: %s\n", text.c_str());
    fflush(stderr);
    if (m_pEditor)
        m_pEditor->ShowLine();
}

CProgressTicker::CProgressTicker(CPrinter& printer, std::string text, std::chrono::milliseconds interval)
    : m_printer(printer), m_strText(std::move(text)), m_nInterval(interval)
{
    const int64_t start = m_printer.ElapsedMs();
    m_thread = std::thread([this, start]() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_cvStop.wait_for(lock, m_nInterval, [this] { return m_bStop; })) {
            try {
                m_printer.Progress(m_strText + " (" + std::to_string((m_printer.ElapsedMs() - start) / 1000) + " s)");
            } catch (...) {
                // No memory for the line: the next tick tries again.
            }
        }
    });
}

CProgressTicker::~CProgressTicker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cvStop.notify_all();
    try {
        m_thread.join();
    } catch (...) {
        // join fails only for a thread that is not joinable: nothing to wait for.
    }
}

} // namespace host
