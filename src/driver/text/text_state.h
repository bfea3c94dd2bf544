// The variables of bitmap and stroke text, part of the driver's data segment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine_types.h"

namespace sis::driver {

struct TextState {};

}  // namespace sis::driver
