// The exports of the emulated DetectDev.so. Besides the factory every
// detection module has, the emulator offers a host a few control functions,
// looked up by name after loading the module:
//
//   DetectDevEmuConfigure(path, error, capacity)  choose the scenario file
//       before the device manager asks for the detection object; 0 on
//       success, -1 with a message (cut to capacity) when the file is refused,
//       -2 when the detection object already exists.
//   DetectDevEmuStart()    run the scenario's timeline; 0, or -1 without a
//       detection object.
//   DetectDevEmuStop()     end the timeline (pending steps are dropped).
//   DetectDevEmuPending()  timeline steps not yet run, -1 without a
//       detection object.
//   DetectDevEmuControl(action, ports, count, code)  runs one timeline step
//       now, on the emulator's thread, as the timeline would: action is
//       one of DETECTDEV_EMU_* below, ports the modems (one for the SIM
//       actions, none for an event), code the event. 0 when posted, -1
//       without a detection object, -2 when a port is not a modem of the
//       scenario or the step is malformed.
//
// A host that knows none of these can name the scenario in the environment
// variable DMP_EMU_SCENARIO (or DMP_SIM_SCENARIO, its earlier name); its timeline then starts as soon as the device
// manager sets its event sink. Without either, the module has no modems.
#pragma once

#include "DetectDev.h"

extern "C" {
typedef int (*DetectDevEmuConfigureFn)(const char* path, char* error, int capacity);
typedef int (*DetectDevEmuStartFn)();
typedef void (*DetectDevEmuStopFn)();
typedef int (*DetectDevEmuPendingFn)();
typedef int (*DetectDevEmuControlFn)(int action, const int* ports, int count, int code);
}

// Actions of DetectDevEmuControl, the steps of a scenario's timeline.
#define DETECTDEV_EMU_PLUG 0
#define DETECTDEV_EMU_UNPLUG 1
#define DETECTDEV_EMU_REMOVE_SIM 2
#define DETECTDEV_EMU_INSERT_SIM 3
#define DETECTDEV_EMU_EVENT 4

#define DETECTDEV_EMU_CONFIGURE "DetectDevEmuConfigure"
#define DETECTDEV_EMU_START "DetectDevEmuStart"
#define DETECTDEV_EMU_STOP "DetectDevEmuStop"
#define DETECTDEV_EMU_PENDING "DetectDevEmuPending"
#define DETECTDEV_EMU_CONTROL "DetectDevEmuControl"
#define DETECTDEV_EMU_ENV "DMP_EMU_SCENARIO"
#define DETECTDEV_EMU_ENV_EARLIER "DMP_SIM_SCENARIO"
