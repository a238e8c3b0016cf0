/*
 * Tries candidates in parallel and reports for each whether it was busy, whether it answered and
 * its model. A probe goes from open to setup to the "AT" question and ends at the first step that
 * fails, with the result as filled in so far.
 */
#include "PortProbe.h"

#include <memory>
#include <thread>

#include "AtCommands.h"
#include "AtSim.h"
#include "PortSetup.h"
#include "SerialPort.h"

namespace atdev {

namespace {

bool Stopped(const std::atomic<bool>* stop)
{
    return stop && stop->load();
}

} // namespace

ProbeResult ProbePort(const PortCandidate& candidate, int limitMs, const std::atomic<bool>* stop)
{
    ProbeResult result;
    result.candidate = candidate;
    auto port = std::make_unique<CSerialPort>();
    const PortOpen open = port->Open(candidate.strDevice);
    if (open != PortOpen::Ok) {
        result.bBusy = open == PortOpen::Busy;
        return result;
    }
    CAtChannel channel(std::move(port));
    if (Stopped(stop) || SetUpPort(channel, limitMs).bGone)
        return result;
    if (Stopped(stop) || !channel.Run(at::Plain("AT"), limitMs).IsOk())
        return result;
    result.bAnswered = true;
    if (Stopped(stop))
        return result; // no model: the caller is going away
    CAtSim sim(channel, limitMs);
    // A modem that does not tell its model still counts as answered, under a general name.
    if (!sim.Model(result.strModel))
        result.strModel = "AT modem";
    return result;
}

std::vector<ProbeResult> ProbePorts(const std::vector<PortCandidate>& candidates, int limitMs,
                                    const std::atomic<bool>* stop)
{
    // Sized before any thread starts: each probe writes only its own slot, so no lock is needed
    // and results keep the candidates' order.
    std::vector<ProbeResult> results(candidates.size());
    std::vector<std::thread> threads;
    threads.reserve(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) {
        try {
            threads.emplace_back([&, i] { results[i] = ProbePort(candidates[i], limitMs, stop); });
        } catch (...) {
            results[i] = ProbePort(candidates[i], limitMs, stop); // no thread to spare: in turn
        }
    }
    // The threads hold references to the results and the candidates, so all must end before the
    // return.
    for (std::thread& thread : threads)
        thread.join();
    return results;
}

} // namespace atdev
