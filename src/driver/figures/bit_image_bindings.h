// The entries of the oriented bit image, each bound to its slot.
#pragma once

#include <array>

#include "driver/frame/entry_binding.h"

namespace sis::driver {

inline constexpr std::array<binding::Binding, 0> BitImageBindings{};

}  // namespace sis::driver
