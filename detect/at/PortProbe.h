// Which tty of a USB modem is its AT command port: each candidate is opened
// exclusively (a port another process holds is left alone, never asked),
// set up (SetUpPort) and asked "AT" within a short limit; the model comes
// from AT+CGMM. Candidates
// are probed in parallel, each on a thread of its own.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "PortSource.h"

namespace atdev {

struct ProbeResult {
    PortCandidate candidate;
    bool bAnswered = false; // OK to AT
    bool bBusy = false;     // held by someone else: not asked
    std::string strModel;
};

constexpr int kProbeLimitMs = 1000;

// stop (may be null): once set, a probe sends no further command, so that a
// module being released waits for one command's limit at most.
ProbeResult ProbePort(const PortCandidate& candidate, int limitMs = kProbeLimitMs,
                      const std::atomic<bool>* stop = nullptr);
std::vector<ProbeResult> ProbePorts(const std::vector<PortCandidate>& candidates, int limitMs = kProbeLimitMs,
                                    const std::atomic<bool>* stop = nullptr);

} // namespace atdev
