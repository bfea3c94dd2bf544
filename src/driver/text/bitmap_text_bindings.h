// The entries of bitmap text, each bound to its slot.
#pragma once

#include <array>

#include "driver/frame/entry_binding.h"

namespace sis::driver {

inline constexpr std::array<binding::Binding, 0> BitmapTextBindings{};

}  // namespace sis::driver
