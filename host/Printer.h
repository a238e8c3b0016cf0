// The host's timeline output: one line per happening, readable text with the
// time since start, or one JSON object per line for machines (--json).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "HostConsole.h"

namespace host {

// A JSON object built one member at a time, for the fields of a record.
// nlohmann's own ways leave memory behind or a half-made value that crashes
// when destroyed if memory runs out half-way (an initialiser list, or
// operator[] on a null value); this one gives everything back and throws
// std::bad_alloc.
nlohmann::json JsonObject(std::initializer_list<std::pair<const char*, nlohmann::json>> members);

class CPrinter {
public:
    // keyValue: each record as "key : value" lines (--key-value) in place
    // of its JSON line; the output is otherwise the JSON one (json true).
    explicit CPrinter(bool json, bool keyValue = false)
        : m_bJson(json || keyValue), m_bKeyValue(keyValue), m_start(std::chrono::steady_clock::now())
    {
    }

    // type: a short word ("notice", "event", "prompt", ...); fields go into
    // the JSON object beside "t", "type" and "text".
    void Print(const std::string& type, const std::string& text, const nlohmann::json& fields = nlohmann::json());
    // Lines for people only: a progress line (on a terminal one line that
    // is rewritten in place), and a hint that stays.
    void Progress(const std::string& text);
    void Hint(const std::string& text);
    // Standard output is a terminal: progress in place, and colour unless
    // colour is false.
    void SetTerminal(bool terminal, bool colour);
    // Errors go to the error stream, in both modes.
    void Error(const std::string& text);

    int64_t ElapsedMs() const;
    int64_t LastPrintMs();
    bool IsJson() const { return m_bJson; }

    // While a line editor runs, every line is printed above the line being
    // typed (null: no editor).
    void SetLineEditor(platform::CLineEditor* editor);

    // The standard output refused a write (a closed pipe, a full disk, the
    // file-size limit): nothing more is written to it, and the reason stays.
    bool OutputFailed();
    std::string OutputError();
    // The failure was the reader going away (a closed pipe): a normal end
    // for a command-line tool, nothing to report.
    bool OutputClosed();

private:
    void Write(const std::string& line, bool progress = false); // m_mutex held
    std::string Stamp(int64_t ms) const;
    const char* Colour(const std::string& type) const;

    std::mutex m_mutex;
    bool m_bJson;
    bool m_bKeyValue;
    platform::CLineEditor* m_pEditor = nullptr;
    bool m_bTerminal = false;
    bool m_bColour = false;
    bool m_bProgressShown = false; // a progress line is on the screen, without its end
    bool m_bOutputFailed = false;
    bool m_bOutputClosed = false;
    std::string m_strOutputError;
    std::chrono::steady_clock::time_point m_start;
    int64_t m_nLastPrintMs = 0;
};

// Prints a progress line every interval (two seconds) while it lives (a long
// call is under way on the thread that made it). Nothing thrown leaves its
// thread or its destructor: a line that cannot be built is skipped.
class CProgressTicker {
public:
    CProgressTicker(CPrinter& printer, std::string text,
                    std::chrono::milliseconds interval = std::chrono::milliseconds(2000));
    ~CProgressTicker();
    CProgressTicker(const CProgressTicker&) = delete;
    CProgressTicker& operator=(const CProgressTicker&) = delete;

private:
    CPrinter& m_printer;
    std::string m_strText;
    std::chrono::milliseconds m_nInterval;
    std::mutex m_mutex;
    std::condition_variable m_cvStop;
    bool m_bStop = false;
    std::thread m_thread;
};

} // namespace host
