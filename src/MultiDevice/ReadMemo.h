// One settings file that every lookup reads anew: the bytes of the last read
// and what a lookup made of them, so that bytes that did not change are
// compared, not parsed again. The answer made of a file is a function of its
// bytes alone, so a changed file is always seen. The read buffer is lent to
// one lookup at a time and given back, so an unchanged file is read without
// an allocation.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "InstallFiles.h"
#include "MarkupSTL.h"

template <class Made>
class CReadMemo {
public:
    // What one read found.
    struct ST_Read {
        bool bRead = false;                        // the file could be read
        bool bChanged = false;                     // its bytes are not those of the last read
        std::shared_ptr<const std::string> pBytes; // the bytes, when read
        std::shared_ptr<const Made> pMade;         // what was made of them, when known
    };

    // Reads the file whole. reader names the lookup in the log record of a
    // file that is there but cannot be read. Running out of memory throws.
    ST_Read Read(const std::string& path, const char* reader)
    {
        ST_Read result;
        std::string buffer;
        std::shared_ptr<const std::string> last;
        std::shared_ptr<const Made> made;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            buffer.swap(m_strSpare);
            last = m_pBytes;
            made = m_pMade;
        }
        platform::FileReadStatus status = platform::FileReadStatus::kMissing;
        const bool read = !path.empty() && ReadWholeFile(path, buffer, &status);
        ReportUnreadableFile(reader, path, status);
        if (!read) {
            GiveBack(buffer);
            return result;
        }
        result.bRead = true;
        if (last && buffer == *last) {
            GiveBack(buffer);
            result.pBytes = std::move(last);
            result.pMade = std::move(made);
            return result;
        }
        result.bChanged = true;
        // The bytes are kept in the buffer they were read into, unless it is
        // far larger than they are (it last held a larger file).
        if (buffer.capacity() / 2 > buffer.size() + 4096) {
            result.pBytes = std::make_shared<const std::string>(buffer);
            GiveBack(buffer);
        } else {
            result.pBytes = std::make_shared<const std::string>(std::move(buffer));
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pBytes = result.pBytes;
        m_pMade.reset();
        return result;
    }

    // Keeps what was made of the bytes of a read, unless other bytes have
    // been read since.
    void Keep(const ST_Read& read, std::shared_ptr<const Made> made)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pBytes == read.pBytes)
            m_pMade = std::move(made);
    }

private:
    void GiveBack(std::string& buffer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (buffer.capacity() > m_strSpare.capacity())
            m_strSpare.swap(buffer);
    }

    std::mutex m_mutex;
    std::shared_ptr<const std::string> m_pBytes; // the bytes of the last read that found new ones
    std::shared_ptr<const Made> m_pMade;         // what was made of m_pBytes; null: nothing yet
    std::string m_strSpare;                      // the read buffer, while no lookup has it
};
