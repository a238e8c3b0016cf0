/*
 * Cuts the modem's byte stream into lines that Next hands out in order of arrival. A partial line
 * is kept between Feed calls, and the empty piece between \r and \n is dropped.
 */
#include "AtLineReader.h"

namespace atdev {

void CAtLineReader::Feed(const char* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            if (m_bOverlong)
                ++m_nDiscarded;
            else if (!m_strPartial.empty())
                m_lstLines.push_back(m_strPartial);
            m_strPartial.clear();
            m_bOverlong = false;
            continue;
        }
        if (m_bOverlong)
            continue;
        // A line of exactly kMaxAtLineLength characters is kept; one more drops all of it up to
        // the next line end.
        if (m_strPartial.size() >= kMaxAtLineLength) {
            m_strPartial.clear();
            m_bOverlong = true;
            continue;
        }
        m_strPartial.push_back(c);
    }
}

bool CAtLineReader::Next(std::string& line)
{
    if (m_lstLines.empty())
        return false;
    line = std::move(m_lstLines.front());
    m_lstLines.pop_front();
    return true;
}

void CAtLineReader::Reset()
{
    m_strPartial.clear();
    m_bOverlong = false;
    m_lstLines.clear();
}

} // namespace atdev
