// Fuzzes the scenario loader with arbitrary JSON text.
#include <cstdlib>
#include <string>

#include "ScenarioLoader.h"

// Parses the input once and, if it is accepted, checks that the modems, timeline steps and
// remembered port agree with each other. A broken promise aborts, which libFuzzer reports as a
// crash, while a refused text that carries a reason ends the input normally.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const emuscenario::LoadResult result = emuscenario::ParseScenarioText(text, "fuzz.json");
    // A refusal always says why.
    if (!result.bOk && result.strError.empty())
        std::abort();
    if (!result.bOk)
        return 0;
    // What an accepted scenario promises its users.
    const emuscenario::Scenario& sc = result.scenario;
    if (sc.lstModems.size() > 16 || sc.lstTimeline.size() > 1000)
        std::abort();
    for (size_t i = 0; i < sc.lstModems.size(); ++i) {
        const emuscenario::ModemConfig& m = sc.lstModems[i];
        // Comparing addresses finds duplicates: if two modems share port 3, FindModem(3) can
        // return only one of them, so the other fails here.
        if (m.iPort == 0 || m.strDeviceId.empty() || sc.FindModem(m.iPort) != &m)
            std::abort(); // ports are unique and never 0
    }
    for (const emuscenario::TimelineStep& step : sc.lstTimeline) {
        if (step.kind == emuscenario::ActionKind::Event) {
            if (step.nCode == 20107 || step.nCode == 20507)
                std::abort();
            // The ports of an event step are not looked at.
            continue;
        }
        if (!sc.FindModem(step.iPort))
            std::abort();
        for (int port : step.lstPorts)
            if (!sc.FindModem(port))
                std::abort();
    }
    if (sc.iRememberedPort != 0 && !sc.FindModem(sc.iRememberedPort))
        std::abort();
    return 0;
}
