#include "AtCommands.h"

namespace atdev {
namespace at {
namespace {

const char* Name(Facility facility)
{
    switch (facility) {
    case Facility::Sim:
        return "SC";
    case Facility::Pin2:
        return "P2";
    case Facility::Network:
        return "PN";
    case Facility::SimPersonal:
        return "PS";
    }
    // Reached only by a value outside the enumeration, since each named facility returns above.
    return "SC";
}

std::string Quoted(const CSimCode& code)
{
    return "\"" + code.Digits() + "\"";
}

const char kMasked[] = "\"****\"";

} // namespace

AtCommand Plain(const std::string& text, const std::string& prefix)
{
    return AtCommand{text, prefix, std::string()};
}

AtCommand CpinQuery()
{
    return Plain("AT+CPIN?", "+CPIN");
}

AtCommand CpinEnter(const CSimCode& pin)
{
    return AtCommand{"AT+CPIN=" + Quoted(pin), "", std::string("AT+CPIN=") + kMasked};
}

AtCommand CpinUnblock(const CSimCode& puk, const CSimCode& newPin)
{
    return AtCommand{"AT+CPIN=" + Quoted(puk) + "," + Quoted(newPin), "",
                     std::string("AT+CPIN=") + kMasked + "," + kMasked};
}

AtCommand CpinrQuery(const char* name)
{
    if (!name)
        return Plain("AT+CPINR", "+CPINR");
    return Plain(std::string("AT+CPINR=\"") + name + "\"", "+CPINR");
}

AtCommand ClckQuery(Facility facility)
{
    // Mode 2 only asks for the lock's state, so no code is needed: Facility::Network gives
    // AT+CLCK="PN",2.
    return Plain(std::string("AT+CLCK=\"") + Name(facility) + "\",2", "+CLCK");
}

AtCommand ClckSet(bool enable, const CSimCode& pin)
{
    // The facility is fixed to SC: enabling with 1234 gives AT+CLCK="SC",1,"1234", traced as
    // AT+CLCK="SC",1,"****".
    const std::string head = std::string("AT+CLCK=\"SC\",") + (enable ? "1," : "0,");
    return AtCommand{head + Quoted(pin), "", head + kMasked};
}

AtCommand Cpwd(Facility facility, const CSimCode& oldCode, const CSimCode& newCode)
{
    const std::string head = std::string("AT+CPWD=\"") + Name(facility) + "\",";
    return AtCommand{head + Quoted(oldCode) + "," + Quoted(newCode), "", head + kMasked + "," + kMasked};
}

} // namespace at
} // namespace atdev
