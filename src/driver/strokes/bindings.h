// The entries this subsystem provides, each bound to its slot.
#pragma once

#include <array>

#include "driver/frame/entry_binding.h"
#include "driver/strokes/arcs.h"

namespace sis::driver {

inline constexpr std::array<binding::Binding, 1> StrokeBindings = {{
    binding::Bind<slot::DrawArc, &DrawArc>(),
}};

}  // namespace sis::driver
