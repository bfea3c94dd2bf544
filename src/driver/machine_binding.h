// The one place where the driver meets the machine interface. The build picks
// the implementation: the emulated PC for the native build, the real-mode
// binding for the DOS image.
#pragma once

#if defined(SIS_REAL_MODE)
#include "realmode/machine.h"
#else
#include "platform/machine.h"
#endif
