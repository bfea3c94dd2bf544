// The entries of the rectangle operations, each bound to its slot.
#pragma once

#include <array>

#include "driver/figures/rectangles.h"
#include "driver/frame/entry_binding.h"

namespace sis::driver {

inline constexpr std::array<binding::Binding, 3> RectangleBindings = {{
    binding::Bind<slot::ClearRect, &ClearRect>(),
    binding::Bind<slot::FillRect, &FillRect>(),
    binding::Bind<slot::InvertRect, &InvertRect>(),
}};

}  // namespace sis::driver
