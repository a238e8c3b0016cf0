// What a scenario expects, checked as the run goes: the notices and events
// seen on the way, the outcome of each script step that states one, waits
// that time out, and at the end the device that is ready. The host reports
// what happens; this class only compares it with the scenario.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Scenario.h"

namespace host {

class CScenarioCheck {
public:
    static constexpr size_t kNoStep = static_cast<size_t>(-1);

    // stepsApply: the scenario's own script runs, so its step expectations
    // hold (not when a script file or the keyboard replaces it).
    CScenarioCheck(const emuscenario::Scenario& scenario, bool stepsApply);

    void OnNotice(int code);
    void OnEvent(int code);
    // A code operation of the step ended: attemptsLeft -1 when it reported none.
    void OnCodeResult(size_t step, const std::string& command, bool ok, int code, int attemptsLeft);
    void OnWaitEnded(size_t step, const std::string& command, bool timedOut);
    void OnRunTimedOut(int limitMs);

    struct Outcome {
        bool bReady = false;
        int iPort = 0;
        std::string strSimLabel;
        int iCurrentInFile = 0; // port marked current in the local device file, 0: none
    };
    // Everything that is not as expected, each as one phrase; empty when the
    // run is what the scenario expects.
    std::vector<std::string> Unmet(const Outcome& outcome) const;

private:
    const emuscenario::StepExpectation* StepOf(size_t step) const;
    void MarkRan(size_t step);
    static std::string Sequence(const std::vector<int>& codes, size_t matched);

    const emuscenario::Scenario& m_scenario;
    bool m_bStepsApply;
    size_t m_nNoticesMatched = 0; // of the expected notices, in order
    size_t m_nEventsMatched = 0;
    std::vector<int> m_lstNoticesSeen;
    std::vector<int> m_lstEventsSeen;
    std::vector<std::string> m_lstUnmet; // found on the way
    std::vector<bool> m_lstStepRan;      // per script line: its command ran to its end
};

} // namespace host
