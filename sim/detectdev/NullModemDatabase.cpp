// Without the simulated operating system the modems have no device database.
#include "ModemDatabase.h"

namespace simdev {

std::unique_ptr<IModemDatabase> CreateOsModemDatabase(CSimDetectDev& /*owner*/)
{
    return nullptr;
}

} // namespace simdev
