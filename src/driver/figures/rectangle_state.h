// The variables of rectangle operations, part of the driver's data segment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine_types.h"

namespace sis::driver {

struct RectangleState {};

}  // namespace sis::driver
