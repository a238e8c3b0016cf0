// The module-wide off-line flag, written by the device manager's OffLine and
// read by the local device file writer.
#pragma once

bool IsOffLine();
