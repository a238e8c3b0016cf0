// Fuzzes what a modem sends: the line reader, the sorting of lines into an
// answer and unsolicited codes, the final result codes and the answer
// values, and codes from outside checked for a command.
#include <cstdlib>
#include <string>
#include <vector>

#include "AtLineReader.h"
#include "AtReply.h"
#include "SimCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    atdev::CAtLineReader reader;
    // In two pieces, cut where the first byte says.
    const size_t cut = size == 0 ? 0 : data[0] % size;
    reader.Feed(reinterpret_cast<const char*>(data), cut);
    reader.Feed(reinterpret_cast<const char*>(data) + cut, size - cut);
    atdev::CAtExchange exchange("AT+CPIN?", "+CPIN");
    std::vector<std::string> urcs;
    std::string line;
    while (reader.Next(line)) {
        // A line is never empty, never longer than the limit and holds no line end.
        if (line.empty() || line.size() > atdev::kMaxAtLineLength || line.find_first_of("\r\n") != std::string::npos)
            std::abort();
        exchange.OnLine(line, urcs);
        atdev::AtFinal kind = atdev::AtFinal::None;
        int code = 0;
        if (atdev::ParseFinal(line, kind, code) && code < 0)
            std::abort();
    }
    std::string value;
    exchange.Reply().Find("+CPIN", value);
    // A checked code is digits only, 4 to 8 of them.
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const std::optional<atdev::CSimCode> pin = atdev::CSimCode::Pin(text.c_str())) {
        const std::string& digits = pin->Digits();
        if (digits.size() < 4 || digits.size() > 8 || digits.find_first_not_of("0123456789") != std::string::npos)
            std::abort();
    }
    return 0;
}
