// The variables of wide strokes and the stroke quadrilateral fill, part of the driver's data segment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine_types.h"

namespace sis::driver {

struct StrokeState {};

}  // namespace sis::driver
