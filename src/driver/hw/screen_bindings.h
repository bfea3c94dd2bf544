// The entries of screen save, restore and band capture, each bound to its slot.
#pragma once

#include <array>

#include "driver/frame/entry_binding.h"
#include "driver/hw/screen_copy.h"

namespace sis::driver {

inline constexpr std::array<binding::Binding, 3> ScreenBindings = {{
    binding::Bind<slot::SaveRect, &SaveRect>(),
    binding::Bind<slot::RestoreRect, &RestoreRect>(),
    binding::Bind<slot::CaptureBand, &CaptureBand>(),
}};

}  // namespace sis::driver
