// The command object's numbers and the +CME numbers, as a host reaches them
// through the one SDK header, each against the number the boundary's
// documents give (the device manager's retries and answers, the
// +CME ERROR table of 3GPP TS 27.007), written out here on purpose.
#include <gtest/gtest.h>

#include <iterator>

#include "DeviceMgrPluginSdk.h"

namespace {

struct CodeCase {
    const char* pszName;
    int nValue;
    int nExpected;
};

void ExpectCases(const CodeCase* first, const CodeCase* last)
{
    for (; first != last; ++first)
        EXPECT_EQ(first->nValue, first->nExpected) << first->pszName;
}

} // namespace

TEST(SdkCodes, CommandObjectNumbersAreTheBoundarysOwn)
{
    const CodeCase cases[] = {
        // QueryPinRequest: 8 means nothing is asked.
        {"request none", dmp::kPinRequestNone, 8},
        {"request PIN", dmp::kPinRequestPin, 1},
        {"request PUK", dmp::kPinRequestPuk, 2},
        {"request blocked", dmp::kPinRequestBlocked, 3},
        // GetPinState: state 1 and 3 ask for a code.
        {"state none", dmp::kPinStateNone, 0},
        {"state PIN", dmp::kPinStatePin, 1},
        {"state PUK", dmp::kPinStatePuk, 3},
        {"GetPinState text buffer", dmp::kPinStateTextBytes, 128},
        // Error words: asked again after 14 and 10002; 4 means no code is asked.
        {"no failure", dmp::kResultNone, 0},
        {"no device", dmp::kErrNoDevice, 4},
        {"SIM busy", dmp::kErrSimBusy, 14},
        {"busy", dmp::kErrBusy, 10002},
        // GetCardType.
        {"card UIM", dmp::kCardTypeUim, 1},
        {"card SIM", dmp::kCardTypeSim, 2},
        {"card undecided", dmp::kCardTypeUndecided, 3},
        // GetSimStatus: 0 and 255 no card, 240 a card without code request.
        {"status no card", dmp::kSimStatusNoCard, 0},
        {"status present", dmp::kSimStatusPresent, 1},
        {"status 240", dmp::kSimStatusNoCodeQuery, 240},
        {"status absent", dmp::kSimStatusAbsent, 255},
        // Data of event 20507: 255 no SIM.
        {"SIM state none", dmp::kSimStateNone, 255},
        // The Mobile Broadband path of the PIN operations.
        {"MBN unblock denied", dmp::kPinResultUnblockDenied, 265},
        {"MBN no PIN object", dmp::kPinResultNoPinObject, 266},
        {"MBN refused", dmp::kPinResultRequestRefused, 267},
    };
    ExpectCases(std::begin(cases), std::end(cases));
}

TEST(SdkCodes, CmeNumbersAreThoseOfTheStandard)
{
    const CodeCase cases[] = {
        {"operation not allowed", dmp::kCmeNotAllowed, 3},
        {"operation not supported", dmp::kCmeNotSupported, 4},
        {"SIM not inserted", dmp::kCmeNoSim, 10},
        {"SIM PIN required", dmp::kCmePinRequired, 11},
        {"SIM PUK required", dmp::kCmePukRequired, 12},
        {"SIM failure", dmp::kCmeSimFailure, 13},
        {"SIM busy", dmp::kCmeSimBusy, 14},
        {"incorrect password", dmp::kCmeWrongCode, 16},
        {"invalid characters in text string", dmp::kCmeBadNewCode, 25},
        {"incorrect parameters", dmp::kCmeBadParameters, 50},
        {"SIM blocked", dmp::kCmeSimBlocked, 262},
    };
    ExpectCases(std::begin(cases), std::end(cases));
}
