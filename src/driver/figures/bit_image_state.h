// The variables of oriented bit images, part of the driver's data segment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine_types.h"

namespace sis::driver {

struct BitImageState {};

}  // namespace sis::driver
