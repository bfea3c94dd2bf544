// The entries of circles, bold lines and dot grids, each bound to its slot.
#pragma once

#include <array>

#include "driver/frame/entry_binding.h"

namespace sis::driver {

inline constexpr std::array<binding::Binding, 0> CircleBindings{};

}  // namespace sis::driver
