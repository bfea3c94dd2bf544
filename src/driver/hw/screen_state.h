// The variables of screen save, restore and band capture, part of the driver's data segment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine_types.h"

namespace sis::driver {

struct ScreenState {};

}  // namespace sis::driver
