// Control of the Mobile Broadband service double (MbnServiceDouble.dll), an
// in-process COM server for the interface manager's and the connection
// manager's classes. A test loads the module by the path it registers, so
// the real CoCreateInstance and the test reach the same service state.
//
// The service and its objects are the emulator's (emulator/mbn, the same
// objects the emulated operating system hands out): a list of interfaces,
// each with a SIM card of the emulator's card model (PIN1, PIN2, their PUKs,
// attempts, PIN request on or off). PIN requests are answered like the real
// service does: the call returns at once and the completion is delivered
// later, on the service's own thread, to every IMbnPinEvents sink advised on
// any interface manager. Arrivals and removals are delivered the same way to
// the IMbnInterfaceManagerEvents sinks.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

extern "C" {

enum MbnDoubleOperation {
    MBN_DOUBLE_NONE = 0,
    MBN_DOUBLE_ENTER = 1,
    MBN_DOUBLE_CHANGE = 2,
    MBN_DOUBLE_UNBLOCK = 3,
    MBN_DOUBLE_ENABLE = 4,
    MBN_DOUBLE_DISABLE = 5,
};

// What the service has handed out and got back since the last reset.
struct MbnDoubleCounters {
    LONG liveObjects;        // objects of the service alive now (managers, interfaces, PINs, connections, points)
    LONG managersCreated;    // created through the class factory
    LONG bstrsHandedOut;     // id strings handed out
    LONG bstrsFreed;         // of those, seen freed through the task allocator
    LONG bstrsUntracked;     // handed out without being seen allocated (must stay 0)
    LONG advisedSinks;       // sinks advised now
    LONG advises;            // Advise calls that succeeded
    LONG unadvises;          // Unadvise calls that succeeded
    LONG pinRequests;        // Enter, Change, Unblock, Enable and Disable calls the service accepted
    LONG completionsSent;    // completion notifications delivered
    LONG removalsSent;       // removal notifications delivered
    DWORD lastCreatorThread; // thread that created the last manager
    DWORD lastReleaseThread; // thread that released the last manager
};

// How the requests on one interface end (defaults: the PIN object is given,
// the request is accepted and completed by the PIN state).
struct MbnDoubleBehaviour {
    HRESULT getPinResult;  // answer of IMbnPinManager::GetPin
    HRESULT requestResult; // a failure: answer of the request call itself
    BOOL completes;        // FALSE: no completion is ever sent
    BOOL forceStatus;      // TRUE: the completion carries status and attemptsRemaining below
    HRESULT status;
    ULONG attemptsRemaining;
    // This interface is removed (and the removal delivered) before the
    // completion; when it is the requesting interface, no completion follows.
    const wchar_t* removeOnRequest;
};

// The last request the service received.
struct MbnDoubleRequest {
    int operation; // MbnDoubleOperation
    int pinType;   // MBN_PIN_TYPE
    BOOL hasText;
    BOOL hasNewText;
    wchar_t text[64];
    wchar_t newText[64];
    wchar_t interfaceId[64];
};

struct MbnDoublePinState {
    ULONG pin1Attempts;
    ULONG pin2Attempts;
    ULONG pukAttempts; // of the PIN1's PUK
    BOOL pin1Enabled;
    wchar_t pin1[32];
};

// A PIN request as the service received it, shown to the answer hook.
struct MbnDoublePinRequest {
    int operation; // MbnDoubleOperation
    int pinType;   // MBN_PIN_TYPE
    const wchar_t* interfaceId;
    const wchar_t* code;    // empty when none came
    const wchar_t* newCode; // empty when none came
};

// Called on the service's thread for every accepted request. TRUE: the
// completion carries *status and *attemptsRemaining; FALSE: the
// interface's own SIM answers.
typedef BOOL (*MbnDoublePinAnswerFn)(void* context, const MbnDoublePinRequest* request, HRESULT* status,
                                     ULONG* attemptsRemaining);

// Forgets every interface, sink, behaviour and count; starts the allocator
// watch on the first call.
void MbnDouble_Reset();
// An interface with a SIM: PIN1 "1234", PIN2 "5678", PUK "12345678" (PUK2
// "87654321"), three PIN and ten PUK attempts, PIN request on.
void MbnDouble_AddInterface(const wchar_t* interfaceId);
// Removes the interface and delivers its removal; returns once delivered.
// An unknown id is ignored.
void MbnDouble_RemoveInterface(const wchar_t* interfaceId);
// Null behaviour: the defaults again.
void MbnDouble_SetBehaviour(const wchar_t* interfaceId, const MbnDoubleBehaviour* behaviour);
// Every request is shown to the hook first (null: none); until the next
// reset.
void MbnDouble_SetPinAnswer(MbnDoublePinAnswerFn answer, void* context);
// Creation through the class factory fails with this result (S_OK: succeeds).
void MbnDouble_FailCreation(HRESULT result);
void MbnDouble_GetCounters(MbnDoubleCounters* counters);
void MbnDouble_GetLastRequest(MbnDoubleRequest* request);
BOOL MbnDouble_GetPinState(const wchar_t* interfaceId, MbnDoublePinState* state);
// Waits until every queued delivery has been made.
void MbnDouble_Drain();
// Ends the service's thread (before the process exits).
void MbnDouble_Shutdown();

using MbnDoubleResetFn = void (*)();
using MbnDoubleIdFn = void (*)(const wchar_t*);
using MbnDoubleSetBehaviourFn = void (*)(const wchar_t*, const MbnDoubleBehaviour*);
using MbnDoubleFailCreationFn = void (*)(HRESULT);
using MbnDoubleGetCountersFn = void (*)(MbnDoubleCounters*);
using MbnDoubleGetLastRequestFn = void (*)(MbnDoubleRequest*);
using MbnDoubleGetPinStateFn = BOOL (*)(const wchar_t*, MbnDoublePinState*);
using MbnDoubleSetPinAnswerFn = void (*)(MbnDoublePinAnswerFn, void*);

} // extern "C"
