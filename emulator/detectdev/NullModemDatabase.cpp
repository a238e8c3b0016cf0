// Without the emulated operating system the modems have no device database.
#include "ModemDatabase.h"

namespace emudev {

std::unique_ptr<IModemDatabase> CreateOsModemDatabase(CEmuDetectDev& /*owner*/)
{
    return nullptr;
}

} // namespace emudev
