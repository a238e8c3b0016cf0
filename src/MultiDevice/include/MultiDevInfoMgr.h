// CMultiDevInfoMgr, the local device list file
// userdata/localdeviceinfo.xml beside the host executable: the devices of
// the last device list with their catalogue names and ports, and which of
// them was current. It is read as an installation file (platform/FileRead.h:
// a regular file of at most 4 MiB, else logged and taken as missing) and
// replaced atomically (platform/AtomicFile.h); a write that fails is logged
// and leaves the old file as it was.
#pragma once

#include <string>

class IDeviceInfo;

class CMultiDevInfoMgr {
public:
    // Path of the file; the folder is never created. Empty when the
    // executable's directory is unknown (InstallFilePath).
    static std::string LocalDeviceFilePath();

    // Rewrites the file from the device list, marking the entry whose name
    // (any letter case) and port match. Nothing is written in off-line mode
    // (true). False for a null list, or when the file cannot be written; the
    // old file then stays as it was.
    static bool SaveLocalDeviceInfo(IDeviceInfo* deviceInfo, std::string deviceName, int port);

    // True unless the file lists exactly the devices of the list (same ids,
    // same ports) with one of them marked current. False for fewer than two.
    static bool IsDeviceChoiceNeeded(IDeviceInfo* deviceInfo);

    // The lower-cased id of the first item marked current, or empty.
    static std::string ReadCurrentDeviceName();
    // The port of the first item marked current, or -1.
    static int ReadCurrentDevicePort();

    // Marks the item with that id and port current and every other item not
    // current; an item with the id but another port takes the port. Writes
    // the file back; false when it cannot be read or written.
    static bool MarkCurrentDevice(std::string deviceName, int port);
};
