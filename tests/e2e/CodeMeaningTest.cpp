// The host explains every failure code a PIN operation can give it: the
// Mobile Broadband path's and those of the detection modules that come with
// the plug-in. The codes are written out here, as a host author reads them
// in the guide.
#include <gtest/gtest.h>

#include <string>

#include "Names.h"

TEST(CodeMeaning, EveryCodeAHostCanSeeIsExplained)
{
    const struct {
        int nCode;
        const char* pszMeaning;
    } cases[] = {
        {0, "no code given"},
        {3, "not allowed now: the card does not ask for this"},
        {4, "no device, or the modem does not support the command"},
        {10, "no SIM card"},
        {11, "enter the PIN first"},
        {12, "the code is blocked: the PUK is asked"},
        {13, "the SIM card fails"},
        {14, "the SIM card is busy: try again"},
        {16, "incorrect code"},
        {25, "the new code is not 4 to 8 digits"},
        {50, "unknown code kind"},
        {262, "the PUK is used up: the card is blocked for good"},
        {265, "the unblock request was refused (access denied)"},
        {266, "the modem's PIN object could not be obtained (or no such PIN kind)"},
        {267, "the Mobile Broadband service refused to start the request"},
        {10002, "the modem did not answer in time: try again"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::PinResultMeaning(c.nCode), c.pszMeaning) << c.nCode;
}

TEST(CodeMeaning, OtherCodesAreUnknown)
{
    for (int code : {-1, 1, 2, 5, 15, 17, 264, 268, 10001, 10003})
        EXPECT_EQ(host::PinResultMeaning(code), "unknown code") << code;
}
