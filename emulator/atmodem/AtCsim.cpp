/*
 * Answers the query for the attempts left from the card's counters, which it does not change. A
 * missing card or a missing comma gives an error result; other requests it does not support get a
 * status word followed by OK.
 */
#include "AtCsim.h"

#include <cctype>
#include <cstdio>

#include "CmeErrors.h"

namespace emuat {
namespace {

std::string Response(const char* status)
{
    // The 4 counts the hex digits of the status word, so each status passed in must have four.
    return std::string("\r\n+CSIM: 4,\"") + status + "\"\r\n\r\nOK\r\n";
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string CsimAnswer(const std::string& args, const emudev::CSimCard& card)
{
    if (!card.IsPresent())
        return "\r\n+CME ERROR: " + std::to_string(dmp::kCmeNoSim) + "\r\n";
    // 10,"00II00PP00": length, then class, instruction, P1, P2 and Lc in hex.
    const size_t comma = args.find(',');
    if (comma == std::string::npos)
        return "\r\nERROR\r\n";
    std::string apdu = Upper(args.substr(comma + 1));
    if (apdu.size() >= 2 && apdu.front() == '"' && apdu.back() == '"')
        apdu = apdu.substr(1, apdu.size() - 2);
    if (args.substr(0, comma) != "10" || apdu.size() != 10 || apdu.compare(0, 2, "00") != 0 ||
        apdu.compare(4, 2, "00") != 0 || apdu.compare(8, 2, "00") != 0)
        return Response("6D00");
    const std::string instruction = apdu.substr(2, 2);
    const std::string reference = apdu.substr(6, 2);
    if ((instruction != "20" && instruction != "2C") || (reference != "01" && reference != "81"))
        return Response("6D00");
    // For 10,"0020000100" the instruction is 20 and the reference 01: lock 0 and its nAttempts are
    // read, and 3 left give 63C3.
    const emudev::CodeLock& lock = card.Lock(reference == "81" ? 1 : 0);
    const int left = instruction == "20" ? lock.nAttempts : lock.nPukAttempts;
    if (left <= 0)
        return Response("6983");
    char status[8];
    // The count has a single hex digit, hence the cap at 15; 10 left give 63CA.
    snprintf(status, sizeof(status), "63C%X", left > 15 ? 15 : left);
    return Response(status);
}

} // namespace emuat
