// The exports of the simulated DetectDev.so. Besides the factory every
// detection module has, the simulator offers a host a few control functions,
// looked up by name after loading the module:
//
//   DetectDevSimConfigure(path, error, capacity)  choose the scenario file
//       before the device manager asks for the detection object; 0 on
//       success, -1 with a message (cut to capacity) when the file is refused,
//       -2 when the detection object already exists.
//   DetectDevSimStart()    run the scenario's timeline; 0, or -1 without a
//       detection object.
//   DetectDevSimStop()     end the timeline (pending steps are dropped).
//   DetectDevSimPending()  timeline steps not yet run, -1 without a
//       detection object.
//
// A host that knows none of these can name the scenario in the environment
// variable DMP_SIM_SCENARIO; its timeline then starts as soon as the device
// manager sets its event sink. Without either, the module has no modems.
#pragma once

#include "DetectDev.h"

extern "C" {
typedef int (*DetectDevSimConfigureFn)(const char* path, char* error, int capacity);
typedef int (*DetectDevSimStartFn)();
typedef void (*DetectDevSimStopFn)();
typedef int (*DetectDevSimPendingFn)();
}

#define DETECTDEV_SIM_CONFIGURE "DetectDevSimConfigure"
#define DETECTDEV_SIM_START "DetectDevSimStart"
#define DETECTDEV_SIM_STOP "DetectDevSimStop"
#define DETECTDEV_SIM_PENDING "DetectDevSimPending"
#define DETECTDEV_SIM_ENV "DMP_SIM_SCENARIO"
