#include "MmErrors.h"

#include "CmeErrors.h"
#include "UniCommCodes.h"

namespace mmdev {
namespace {

#define MM_ERR "org.freedesktop.ModemManager1.Error."

const MmErrorEntry kTable[] = {
    {MM_ERR "MobileEquipment.IncorrectPassword", dmp::kCmeWrongCode, MmAttempts::Code},
    {MM_ERR "MobileEquipment.SimPuk", dmp::kCmePukRequired, MmAttempts::Zero},
    {MM_ERR "MobileEquipment.SimPin", dmp::kCmePinRequired, MmAttempts::None},
    {MM_ERR "MobileEquipment.SimPin2", dmp::kCmePinRequired, MmAttempts::None},
    {MM_ERR "MobileEquipment.SimPuk2", dmp::kCmePukRequired, MmAttempts::Zero},
    {MM_ERR "MobileEquipment.SimNotInserted", dmp::kCmeNoSim, MmAttempts::None},
    {MM_ERR "MobileEquipment.SimFailure", dmp::kCmeSimFailure, MmAttempts::None},
    {MM_ERR "MobileEquipment.SimWrong", dmp::kCmeSimFailure, MmAttempts::None},
    {MM_ERR "MobileEquipment.SimBusy", dmp::kCmeSimBusy, MmAttempts::None},
    {MM_ERR "MobileEquipment.NotAllowed", dmp::kCmeNotAllowed, MmAttempts::None},
    {MM_ERR "MobileEquipment.NotSupported", dmp::kCmeNotSupported, MmAttempts::None},
    {MM_ERR "MobileEquipment.IncorrectParameters", dmp::kCmeBadParameters, MmAttempts::None},
    {MM_ERR "MobileEquipment.Unknown", 100, MmAttempts::None},
    {MM_ERR "Core.WrongState", dmp::kCmeNotAllowed, MmAttempts::None},
    {MM_ERR "Core.WrongSimState", dmp::kCmeNotAllowed, MmAttempts::None},
    {MM_ERR "Core.Unsupported", dmp::kCmeNotSupported, MmAttempts::None},
    {MM_ERR "Core.InvalidArgs", dmp::kCmeBadParameters, MmAttempts::None},
    {MM_ERR "Core.Unauthorized", dmp::kCmeNotAllowed, MmAttempts::None},
    {MM_ERR "Core.InProgress", dmp::kErrSimBusy, MmAttempts::None},
    {MM_ERR "Core.Retry", dmp::kErrSimBusy, MmAttempts::None},
    {MM_ERR "Core.Aborted", dmp::kErrBusy, MmAttempts::None},
    {MM_ERR "Core.Cancelled", dmp::kErrBusy, MmAttempts::None},
    {MM_ERR "Core.Failed", 100, MmAttempts::None},
    {"org.freedesktop.DBus.Error.UnknownObject", dmp::kErrNoDevice, MmAttempts::None},
    {"org.freedesktop.DBus.Error.UnknownMethod", dmp::kCmeNotSupported, MmAttempts::None},
    {"org.freedesktop.DBus.Error.ServiceUnknown", dmp::kErrNoDevice, MmAttempts::None},
    {"org.freedesktop.DBus.Error.NoReply", dmp::kErrBusy, MmAttempts::None},
    {"org.freedesktop.DBus.Error.Timeout", dmp::kErrBusy, MmAttempts::None},
    {"org.freedesktop.DBus.Error.TimedOut", dmp::kErrBusy, MmAttempts::None},
    {kMmTimeout, dmp::kErrBusy, MmAttempts::None},
    {kMmNoDaemon, dmp::kErrNoDevice, MmAttempts::None},
    {kMmNoModem, dmp::kErrNoDevice, MmAttempts::None},
    {kMmCancelled, dmp::kErrNoDevice, MmAttempts::None},
};

#undef MM_ERR

} // namespace

MmErrorEntry MmErrorFor(const std::string& name)
{
    for (const MmErrorEntry& entry : kTable) {
        if (name == entry.pszName)
            return entry;
    }
    return MmErrorEntry{"", 100, MmAttempts::None};
}

const MmErrorEntry* MmErrorTable(int& count)
{
    count = static_cast<int>(sizeof(kTable) / sizeof(kTable[0]));
    return kTable;
}

} // namespace mmdev
