// Splits the bytes a modem sends into lines. A line ends at CR or LF; empty
// lines are dropped. A line longer than the limit is discarded whole (up to
// its end), so a modem that never ends a line cannot make the reader buffer
// without end.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace atdev {

constexpr size_t kMaxAtLineLength = 1024;

class CAtLineReader {
public:
    void Feed(const char* data, size_t length);
    // The next complete line, oldest first.
    bool Next(std::string& line);
    // Lines discarded for their length since the start.
    int Discarded() const { return m_nDiscarded; }
    // Forget a partial line and the lines not yet taken (a new command).
    void Reset();

private:
    std::string m_strPartial;
    bool m_bOverlong = false;
    int m_nDiscarded = 0;
    std::deque<std::string> m_lstLines;
};

} // namespace atdev
