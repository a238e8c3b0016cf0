/*
 * Compares what happens in a run with what the scenario states and collects the differences as
 * phrases. Notices and events advance a position in their expected sequences, while step results
 * and waits that differ are added to m_lstUnmet at once. Unmet is meant for the end: it adds the
 * steps that did not run, the final state and the unfinished sequences. The scenario is held by
 * reference and has to outlive the checker.
 */
#include "ScenarioCheck.h"

namespace host {
namespace {

std::string Join(const std::vector<int>& codes)
{
    std::string text;
    for (int code : codes)
        text += (text.empty() ? "" : ", ") + std::to_string(code);
    return "[" + text + "]";
}

std::string StepName(size_t step, const std::string& command)
{
    return "script[" + std::to_string(step) + "] (" + command + ")";
}

// The codes kept for the message of an unmet sequence.
constexpr size_t kMaxSeen = 200;

std::string AttemptsText(int attempts)
{
    return attempts < 0 ? std::string("none") : std::to_string(attempts);
}

// A step whose expectation says something.
bool States(const emuscenario::StepExpectation& expect)
{
    return expect.bHasOk || expect.bHasAttemptsLeft || expect.bHasCode || expect.bTimedOut;
}

} // namespace

// One flag for each step expectation, all false until the step's result or the end of its wait
// comes in.
CScenarioCheck::CScenarioCheck(const emuscenario::Scenario& scenario, bool stepsApply)
    : m_scenario(scenario), m_bStepsApply(stepsApply), m_lstStepRan(scenario.lstStepExpect.size(), false)
{
}

void CScenarioCheck::MarkRan(size_t step)
{
    if (step < m_lstStepRan.size())
        m_lstStepRan[step] = true;
}

const emuscenario::StepExpectation* CScenarioCheck::StepOf(size_t step) const
{
    // Null means there is nothing to compare: another script runs, the call belongs to no step, or
    // the index lies past the list.
    if (!m_bStepsApply || step == kNoStep || step >= m_scenario.lstStepExpect.size())
        return nullptr;
    return &m_scenario.lstStepExpect[step];
}

void CScenarioCheck::OnNotice(int code)
{
    // Only the list for the message is capped; the matching below goes on after it is full.
    if (m_lstNoticesSeen.size() < kMaxSeen)
        m_lstNoticesSeen.push_back(code);
    const std::vector<int>& expected = m_scenario.expect.lstNotices;
    // The expected codes must come in this order, but others may lie between them. With 5, 9
    // expected, the codes 5, 1, 9 match both, while 9, 5 match only the 5. A code expected twice
    // has to be seen twice.
    if (m_nNoticesMatched < expected.size() && expected[m_nNoticesMatched] == code)
        ++m_nNoticesMatched;
}

void CScenarioCheck::OnEvent(int code)
{
    if (m_lstEventsSeen.size() < kMaxSeen)
        m_lstEventsSeen.push_back(code);
    const std::vector<int>& expected = m_scenario.expect.lstEvents;
    if (m_nEventsMatched < expected.size() && expected[m_nEventsMatched] == code)
        ++m_nEventsMatched;
}

void CScenarioCheck::OnCodeResult(size_t step, const std::string& command, bool ok, int code, int attemptsLeft)
{
    const emuscenario::StepExpectation* expect = StepOf(step);
    if (!expect)
        return;
    // Marked before the comparisons, so a step with a wrong result is not also reported as one
    // that did not run.
    MarkRan(step);
    const std::string name = StepName(step, command);
    // The three checks are independent, so one step can add up to three phrases.
    if (expect->bHasOk && expect->bOk != ok)
        m_lstUnmet.push_back(name + " was " + (ok ? "accepted" : "refused") + ", expected " +
                             (expect->bOk ? "accepted" : "refused"));
    if (expect->bHasAttemptsLeft && expect->nAttemptsLeft != attemptsLeft)
        m_lstUnmet.push_back(name + " left " + AttemptsText(attemptsLeft) + " attempts, expected " +
                             AttemptsText(expect->nAttemptsLeft));
    if (expect->bHasCode && expect->nCode != code)
        m_lstUnmet.push_back(name + " gave code " + std::to_string(code) + ", expected " +
                             std::to_string(expect->nCode));
}

void CScenarioCheck::OnWaitEnded(size_t step, const std::string& command, bool timedOut)
{
    // The step numbers of another script do not belong to the scenario, so they are left out of
    // the message as well.
    if (!m_bStepsApply)
        step = kNoStep;
    const emuscenario::StepExpectation* expect = StepOf(step);
    if (expect)
        MarkRan(step);
    // A wait with no expectation has to end in time. One that expects a timeout fails when it ends
    // without it.
    const bool expectTimeout = expect && expect->bTimedOut;
    if (timedOut == expectTimeout)
        return;
    if (step == kNoStep)
        m_lstUnmet.push_back("wait (" + command + ") timed out");
    else
        m_lstUnmet.push_back(StepName(step, command) + (timedOut ? " timed out" : " did not time out, as expected"));
}

void CScenarioCheck::OnRunTimedOut(int limitMs)
{
    m_lstUnmet.push_back("the run did not end within " + std::to_string(limitMs) + " ms");
}

std::string CScenarioCheck::Sequence(const std::vector<int>& codes, size_t matched)
{
    return Join(codes) + " (the first " + std::to_string(matched) + " seen in order)";
}

std::vector<std::string> CScenarioCheck::Unmet(const Outcome& outcome) const
{
    // Works on a copy, so asking twice does not add the closing phrases twice.
    std::vector<std::string> unmet = m_lstUnmet;
    if (m_bStepsApply) {
        for (size_t i = 0; i < m_lstStepRan.size(); ++i) {
            // A step that states nothing may be left out of the run without a complaint. The name
            // comes from lstScript at the same index, so that list must be at least as long as
            // lstStepExpect.
            if (!m_lstStepRan[i] && States(m_scenario.lstStepExpect[i]))
                unmet.push_back(StepName(i, m_scenario.lstScript[i]) + " did not run");
        }
    }
    const emuscenario::Expectation& e = m_scenario.expect;
    if (e.bHasReady && e.bReady != outcome.bReady)
        unmet.push_back(std::string("ready is ") + (outcome.bReady ? "true" : "false"));
    // Port 0 in the scenario means no port is stated. A device that is not ready counts as port 0:
    // with port 3 expected, it gives "ready port is 0, not 3" even if the outcome holds a 3.
    if (e.iPort != 0 && (!outcome.bReady || outcome.iPort != e.iPort))
        unmet.push_back("ready port is " + std::to_string(outcome.bReady ? outcome.iPort : 0) + ", not " +
                        std::to_string(e.iPort));
    if (!e.strSimLabel.empty() && e.strSimLabel != outcome.strSimLabel)
        unmet.push_back("SIM label is \"" + outcome.strSimLabel + "\", not \"" + e.strSimLabel + "\"");
    // This check has a flag of its own because 0 is a real expectation here: no port marked as
    // current.
    if (e.bHasCurrentInFile && outcome.iCurrentInFile != e.iCurrentInFile)
        unmet.push_back("local device file marks port " + std::to_string(outcome.iCurrentInFile) + ", not " +
                        std::to_string(e.iCurrentInFile));
    if (m_nNoticesMatched < e.lstNotices.size())
        unmet.push_back("notices " + Sequence(e.lstNotices, m_nNoticesMatched) + " not seen; seen " +
                        Join(m_lstNoticesSeen));
    if (m_nEventsMatched < e.lstEvents.size())
        unmet.push_back("events " + Sequence(e.lstEvents, m_nEventsMatched) + " not seen; seen " +
                        Join(m_lstEventsSeen));
    return unmet;
}

} // namespace host
