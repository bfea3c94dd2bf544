// The variables of arcs, part of the driver's data segment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine_types.h"

namespace sis::driver {

struct ArcState {};

}  // namespace sis::driver
