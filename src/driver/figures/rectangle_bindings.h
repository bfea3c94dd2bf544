// The entries of the rectangle operations, each bound to its slot.
#pragma once

#include <array>

#include "driver/frame/entry_binding.h"

namespace sis::driver {

inline constexpr std::array<binding::Binding, 0> RectangleBindings{};

}  // namespace sis::driver
