// The entries this subsystem provides, each bound to its slot.
#pragma once

#include <array>

#include "driver/frame/entry_binding.h"
#include "driver/world/world.h"
#include "driver/world/world_arc.h"
#include "driver/world/world_circle.h"

namespace sis::driver {

inline constexpr std::array<binding::Binding, 4> WorldBindings = {{
    binding::Bind<slot::SetWorldWindow, &SetWorldWindow>(),
    binding::Bind<slot::WorldLine, &WorldLine>(),
    binding::Bind<slot::WorldCircle, &WorldCircle>(),
    binding::Bind<slot::WorldQuarterArc, &WorldQuarterArc>(),
}};

}  // namespace sis::driver
