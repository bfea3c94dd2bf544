// The load handshake.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

// Paragraphs the driver needs resident, counted from its code segment.
uint16_t ResidentSize(const Driver& d);

// Fills the LoadRequest, gives back surplus memory and prints the banner as the
// host signature asks, and answers ResidentSize.
uint16_t DriverInit(Driver& d, FarPtr request);

}  // namespace sis::driver
