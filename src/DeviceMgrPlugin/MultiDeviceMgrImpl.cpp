// The multi-device manager.
#include "MultiDeviceMgrImpl.h"
