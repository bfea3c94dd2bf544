// The variables of circles, bold lines and dot grids, part of the driver's data segment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine_types.h"

namespace sis::driver {

struct CircleState {};

}  // namespace sis::driver
