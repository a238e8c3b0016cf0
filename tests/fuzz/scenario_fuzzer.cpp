// Fuzzes the scenario loader with arbitrary JSON text.
#include <cstdlib>
#include <string>

#include "ScenarioLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const simscenario::LoadResult result = simscenario::ParseScenarioText(text, "fuzz.json");
    // A refusal always says why.
    if (!result.bOk && result.strError.empty())
        std::abort();
    if (result.bOk)
        for (const simscenario::TimelineStep& step : result.scenario.lstTimeline)
            if (step.iPort != 0)
                result.scenario.FindModem(step.iPort);
    return 0;
}
