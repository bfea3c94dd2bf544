// The variables of rectangles, bold lines, dot grids, circles and bit images, part of the driver's data segment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine_types.h"

namespace sis::driver {

struct FigureState {};

}  // namespace sis::driver
