#include "Printer.h"

#include "JsonRecords.h"
#include "KeyValueText.h"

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

nlohmann::json JsonObject(std::initializer_list<std::pair<const char*, nlohmann::json>> members)
{
    nlohmann::json object(nlohmann::json::value_t::object);
    for (const auto& member : members)
        object[member.first] = member.second;
    return object;
}

void CPrinter::Print(const std::string& type, const std::string& text, const nlohmann::json& fields)
{
    const int64_t now = ElapsedMs();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nLastPrintMs = now;
    if (m_bJson) {
        nlohmann::json line = fields.is_object() ? fields : JsonObject({});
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
        Write(m_bKeyValue ? KeyValueLines(line) : line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } else if (const char* colour = Colour(type)) {
        Write(Stamp(now) + colour + text + "\x1b[0m");
    } else {
        Write(Stamp(now) + text);
    }
}

std::string CPrinter::Stamp(int64_t ms) const
{
    char stamp[32];
    // The seconds are padded to four places so that the texts line up: 65432 ms gives "[  65.432]
    // ".
    snprintf(stamp, sizeof(stamp), "[%4lld.%03lld] ", static_cast<long long>(ms / 1000),
             static_cast<long long>(ms % 1000));
    return stamp;
}

const char* CPrinter::Colour(const std::string& type) const
{
    if (!m_bColour)
        return nullptr;
    if (type == "error" || type == "timeout")
        return "\x1b[31m"; // red
    if (type == "ready" || type == "summary")
        return "\x1b[32m"; // green
    if (type == "prompt" || type == "choice" || type == "warning" || type == "stop")
        return "\x1b[33m"; // yellow
    if (type == "command")
        return "\x1b[1m"; // bold
    return nullptr;
}

void CPrinter::SetTerminal(bool terminal, bool colour)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // JSON mode never counts as a terminal, which keeps escape codes out of the records.
    m_bTerminal = terminal && !m_bJson;
    m_bColour = m_bTerminal && colour;
}

void CPrinter::SetLineEditor(platform::CLineEditor* editor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pEditor = editor;
}

void CPrinter::Write(const std::string& line, bool progress)
{
    if (m_bOutputFailed)
        return;
    if (m_pEditor)
        m_pEditor->HideLine();
    errno = 0;
    bool written = true;
    if (m_bProgressShown) {
        written = fputs("\r\x1b[K", stdout) != EOF; // the progress line gives way
        m_bProgressShown = false;
    }
    if (progress) {
        written = written && fwrite(line.data(), 1, line.size(), stdout) == line.size() && fflush(stdout) == 0;
        m_bProgressShown = true;
    } else {
        written = written && fwrite(line.data(), 1, line.size(), stdout) == line.size() && fputc('\n', stdout) != EOF &&
                  fflush(stdout) == 0;
    }
    if (m_pEditor)
        m_pEditor->ShowLine();
    if (!written || ferror(stdout)) {
        m_bOutputFailed = true;
        m_bOutputClosed = errno == EPIPE;
        m_strOutputError = errno ? strerror(errno) : "write error";
    }
}

bool CPrinter::OutputFailed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bOutputFailed;
}

bool CPrinter::OutputClosed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bOutputClosed;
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
    std::unique_lock<std::mutex> lock(m_mutex);
    // Without a terminal, or with an editor holding the last screen line, progress becomes an
    // ordinary line. The lock has to go first: Print takes the same mutex, which a thread cannot
    // lock twice.
    if (!m_bTerminal || m_pEditor) {
        lock.unlock();
        Print("progress", text);
        return;
    }
    // One line, rewritten in place until the next line of the timeline.
    const int64_t now = ElapsedMs();
    m_nLastPrintMs = now;
    Write(Stamp(now) + text, true);
}

void CPrinter::Hint(const std::string& text)
{
    if (!m_bJson)
        Print("progress", text);
}

void CPrinter::Error(const std::string& text)
{
    // With --json an error is a record too (a start-up error included);
    // the error stream keeps the line for people.
    if (m_bJson)
        Print("error", text);
    // Locked only after Print has returned, since Print takes this mutex itself.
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
        // A timeout with m_bStop unset returns false and prints a tick; a set m_bStop ends the
        // loop at once, without waiting out the interval. With the default interval the first line
        // ends in about "(2 s)".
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
        // Setting the flag under the mutex keeps the thread from missing the notification between
        // testing the flag and going to sleep.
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
