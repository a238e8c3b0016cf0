// The database's state, private to libdmp_emuos. One mutex guards it all;
// nothing calls out of the library (into sinks or hooks) while it is held.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "EmuDeviceDb.h"
#include "SimCard.h"
#include "Utf8Text.h"
#include "Win32Api.h"

namespace emuos {

struct RegValue {
    std::wstring name;
    DWORD type = 0;
    std::vector<uint8_t> data;
};

struct RegNode {
    std::wstring name;
    std::vector<std::shared_ptr<RegNode>> children; // in creation order
    std::unordered_map<std::wstring, size_t> index; // lower-case name -> position
    std::vector<RegValue> values;
};

// The card a SIM description stands for, and what a card holds now.
emudev::SimCardConfig CardConfigOf(const SimPinState& pin);
SimPinState PinStateOf(const emudev::CSimCard& card);

struct ModemRecord {
    std::vector<DeviceId> devices;
    std::vector<std::wstring> keys; // registry keys created for it
    std::wstring controlDevice;
    std::wstring interfaceId;
};

struct Counters {
    std::atomic<int64_t> openKeys{0}, openDeviceSets{0}, openFiles{0}, liveObjects{0}, liveStrings{0}, liveArrays{0},
        comInits{0}, keysOpened{0}, deviceSetsOpened{0}, filesOpened{0}, ioctls{0}, managersCreated{0};
};

struct State {
    std::mutex mutex;
    std::shared_ptr<RegNode> registry = std::make_shared<RegNode>();
    std::vector<std::pair<DeviceId, std::shared_ptr<const EmuDevice>>> devices;
    DeviceId nextDevice = 1;
    std::map<std::wstring, EmuControlDevice> controlDevices; // lower-case name
    std::map<intptr_t, std::wstring> openFiles;              // token -> lower-case name
    intptr_t nextFile = 1;
    std::map<int, ModemRecord> modems;
    int nextModem = 1;
    EmuFaults faults;
    Counters counters;
};

State& GetState();

std::wstring Lower(const std::wstring& text);
using emudev::FromUtf8;
using emudev::ToUtf8;
// The Mobile Broadband service's thread: tasks run in order, one at a time.
void PostServiceTask(std::function<void()> task);

} // namespace emuos
