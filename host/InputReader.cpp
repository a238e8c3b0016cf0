#include "InputReader.h"

#include "CommandTable.h"
#include "ConsoleHistory.h"

#include <iostream>
#include <mutex>
#include <thread>

namespace host {

void CConsolePorts::Set(const std::vector<int>& ports)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lstPorts = ports;
}

std::vector<int> CConsolePorts::Get() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lstPorts;
}

LineStatus ReadBoundedLine(std::istream& in, std::string& line, size_t maxLength)
{
    line.clear();
    bool tooLong = false;
    bool any = false;
    size_t skipped = 0;
    std::streambuf* buffer = in.rdbuf();
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            if (!any)
                return LineStatus::End;
            break;
        }
        any = true;
        if (c == '\n')
            break;
        if (tooLong) {
            if (++skipped > kMaxSkippedLength)
                return LineStatus::Endless;
            continue;
        }
        if (line.size() >= maxLength) {
            tooLong = true;
            line.clear();
            continue;
        }
        line.push_back(static_cast<char>(c));
    }
    if (tooLong)
        return LineStatus::TooLong;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return LineStatus::Line;
}

void StartInputReader(std::shared_ptr<CRecordQueue> queue)
{
    std::thread([queue]() {
        // Nothing thrown may leave a thread routine: a failed allocation ends
        // the input as if it had been closed.
        try {
            std::string line;
            LineStatus status;
            while ((status = ReadBoundedLine(std::cin, line, kMaxCommandLength)) != LineStatus::End) {
                HostRecord record;
                record.kind = HostRecord::Kind::Input;
                record.strText = line;
                record.bTooLong = status != LineStatus::Line;
                queue->Push(std::move(record));
                if (status == LineStatus::Endless)
                    break;
            }
        } catch (...) {
        }
        try {
            HostRecord end;
            end.kind = HostRecord::Kind::InputEnd;
            queue->Push(std::move(end));
        } catch (...) {
        }
    }).detach();
}

std::unique_ptr<platform::CLineEditor> StartLineEditor(std::shared_ptr<CRecordQueue> queue,
                                                       std::shared_ptr<CConsolePorts> ports)
{
    platform::LineEditorSetup setup;
    setup.strPrompt = "devmgr> ";
    setup.nMaxLength = kMaxCommandLength;
    setup.strHistoryFile = ConsoleHistoryFile();
    setup.fnKeepInFile = KeptInHistoryFile;
    setup.fnComplete = [ports](const std::string& before) {
        return emuscenario::CompleteCommandLine(before, ports->Get());
    };
    return platform::CLineEditor::Start(std::move(setup), [queue](const std::string* line, bool tooLong) {
        HostRecord record;
        record.kind = line ? HostRecord::Kind::Input : HostRecord::Kind::InputEnd;
        if (line) {
            record.bTooLong = tooLong || line->size() > kMaxCommandLength;
            if (!record.bTooLong)
                record.strText = *line;
        }
        queue->Push(std::move(record));
    });
}

} // namespace host
