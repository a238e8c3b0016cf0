#include "MmErrors.h"

#include "AtCme.h"
#include "UniCommCodes.h"

namespace mmdev {
namespace {

#define MM_ERR "org.freedesktop.ModemManager1.Error."

const MmErrorEntry kTable[] = {
    {MM_ERR "MobileEquipment.IncorrectPassword", atdev::kCmeWrongCode, MmAttempts::Code},
    {MM_ERR "MobileEquipment.SimPuk", atdev::kCmePukRequired, MmAttempts::Zero},
    {MM_ERR "MobileEquipment.SimPin", atdev::kCmePinRequired, MmAttempts::None},
    {MM_ERR "MobileEquipment.SimPin2", atdev::kCmePinRequired, MmAttempts::None},
    {MM_ERR "MobileEquipment.SimPuk2", atdev::kCmePukRequired, MmAttempts::Zero},
    {MM_ERR "MobileEquipment.SimNotInserted", atdev::kCmeNoSim, MmAttempts::None},
    {MM_ERR "MobileEquipment.SimFailure", atdev::kCmeSimFailure, MmAttempts::None},
    {MM_ERR "MobileEquipment.SimWrong", atdev::kCmeSimFailure, MmAttempts::None},
    {MM_ERR "MobileEquipment.SimBusy", atdev::kCmeSimBusy, MmAttempts::None},
    {MM_ERR "MobileEquipment.NotAllowed", atdev::kCmeNotAllowed, MmAttempts::None},
    {MM_ERR "MobileEquipment.NotSupported", atdev::kCmeNotSupported, MmAttempts::None},
    {MM_ERR "MobileEquipment.IncorrectParameters", atdev::kCmeBadParameters, MmAttempts::None},
    {MM_ERR "MobileEquipment.Unknown", 100, MmAttempts::None},
    {MM_ERR "Core.WrongState", atdev::kCmeNotAllowed, MmAttempts::None},
    {MM_ERR "Core.WrongSimState", atdev::kCmeNotAllowed, MmAttempts::None},
    {MM_ERR "Core.Unsupported", atdev::kCmeNotSupported, MmAttempts::None},
    {MM_ERR "Core.InvalidArgs", atdev::kCmeBadParameters, MmAttempts::None},
    {MM_ERR "Core.Unauthorized", atdev::kCmeNotAllowed, MmAttempts::None},
    {MM_ERR "Core.InProgress", unicomm::kErrSimBusy, MmAttempts::None},
    {MM_ERR "Core.Retry", unicomm::kErrSimBusy, MmAttempts::None},
    {MM_ERR "Core.Aborted", unicomm::kErrBusy, MmAttempts::None},
    {MM_ERR "Core.Cancelled", unicomm::kErrBusy, MmAttempts::None},
    {MM_ERR "Core.Failed", 100, MmAttempts::None},
    {"org.freedesktop.DBus.Error.UnknownObject", unicomm::kErrNoDevice, MmAttempts::None},
    {"org.freedesktop.DBus.Error.UnknownMethod", atdev::kCmeNotSupported, MmAttempts::None},
    {"org.freedesktop.DBus.Error.ServiceUnknown", unicomm::kErrNoDevice, MmAttempts::None},
    {"org.freedesktop.DBus.Error.NoReply", unicomm::kErrBusy, MmAttempts::None},
    {"org.freedesktop.DBus.Error.Timeout", unicomm::kErrBusy, MmAttempts::None},
    {"org.freedesktop.DBus.Error.TimedOut", unicomm::kErrBusy, MmAttempts::None},
    {kMmTimeout, unicomm::kErrBusy, MmAttempts::None},
    {kMmNoDaemon, unicomm::kErrNoDevice, MmAttempts::None},
    {kMmNoModem, unicomm::kErrNoDevice, MmAttempts::None},
    {kMmCancelled, unicomm::kErrNoDevice, MmAttempts::None},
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
