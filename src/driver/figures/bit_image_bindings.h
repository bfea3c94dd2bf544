// The entries of the oriented bit image, each bound to its slot.
#pragma once

#include <array>

#include "driver/figures/bit_image.h"
#include "driver/frame/entry_binding.h"

namespace sis::driver {

inline constexpr std::array<binding::Binding, 1> BitImageBindings = {{
    binding::Bind<slot::DrawBitmapRel, &DrawBitmapRel>(),
}};

}  // namespace sis::driver
