// Reading the user's commands from standard input, one line at a time, on a
// thread of its own so that the main loop keeps showing what happens.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HostConsole.h"
#include "Subscriber.h"

namespace host {

// The longest command line, in script files and typed alike.
constexpr size_t kMaxCommandLength = 200;

// The most a refused line is read for its end: past that the input has no
// lines (a device of endless bytes, a binary file) and ends.
constexpr size_t kMaxSkippedLength = 64 * 1024;

enum class LineStatus { Line, TooLong, Endless, End };

// Reads one line (without its end) of at most maxLength characters. A longer
// line is read to its end and dropped whole (TooLong, line empty): running
// the part that fits could be a different command. One without an end
// within kMaxSkippedLength is dropped too (Endless): the caller reads no more.
LineStatus ReadBoundedLine(std::istream& in, std::string& line, size_t maxLength);

// Starts the thread that turns standard input into Input records and one
// InputEnd; it is left running at exit (a read cannot be cut short).
void StartInputReader(std::shared_ptr<CRecordQueue> queue);

// The ports of the device list as the console completes them: set by the
// main loop, read on the editor's thread.
class CConsolePorts {
public:
    void Set(const std::vector<int>& ports);
    std::vector<int> Get() const;

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_lstPorts;
};

// On a terminal: the line editor (prompt, history kept in the user's state
// directory, completion) in place of the plain reader, giving the same
// records; null when the build has no editor.
std::unique_ptr<platform::CLineEditor> StartLineEditor(std::shared_ptr<CRecordQueue> queue,
                                                       std::shared_ptr<CConsolePorts> ports);

} // namespace host
