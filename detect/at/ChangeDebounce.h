// One device list per burst of changes: a change marks the ports to be
// looked at again, and the look is due once no further change has come for
// the quiet time.
#pragma once

#include <cstdint>

namespace atdev {

class CChangeDebounce {
public:
    explicit CChangeDebounce(int64_t quietMs) : m_nQuietMs(quietMs) {}

    void Changed(int64_t nowMs)
    {
        m_bPending = true;
        m_nLastMs = nowMs;
    }
    bool IsPending() const { return m_bPending; }
    // True once per burst, when the quiet time has passed since its last change.
    bool Due(int64_t nowMs)
    {
        if (!m_bPending || nowMs - m_nLastMs < m_nQuietMs)
            return false;
        m_bPending = false;
        return true;
    }

private:
    int64_t m_nQuietMs;
    bool m_bPending = false;
    int64_t m_nLastMs = 0;
};

} // namespace atdev
