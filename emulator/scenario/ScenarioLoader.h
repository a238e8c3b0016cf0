// Reads a scenario file and checks it. Every refusal names the file, the
// place in it and what is wrong, e.g.
//   "one.json:4:17: syntax error: ..." or "one.json: modems[1].port: duplicate port 5".
#pragma once

#include <string>

#include "Scenario.h"

namespace emuscenario {

struct LoadResult {
    bool bOk = false;
    std::string strError;
    Scenario scenario;
};

// Largest scenario file accepted.
constexpr size_t kMaxScenarioBytes = 1024 * 1024;

LoadResult LoadScenarioFile(const std::string& path);
// sourceName is used in messages in place of a file name.
LoadResult ParseScenarioText(const std::string& text, const std::string& sourceName);

} // namespace emuscenario
