// The entries this subsystem provides, each bound to its slot.
#pragma once

#include <array>

#include "driver/frame/entry_binding.h"
#include "driver/hw/color.h"

namespace sis::driver {

inline constexpr std::array<binding::Binding, 5> HardwareBindings = {{
    binding::Bind<slot::GetColor, &GetColor>(),
    binding::Bind<slot::SetColor, &SetColor>(),
    binding::Bind<slot::SetHighlightMode, &SetHighlightMode>(),
    binding::Bind<slot::SetNormalMode, &SetNormalMode>(),
    binding::Bind<slot::SetXorMode, &SetXorMode>(),
}};

}  // namespace sis::driver
