// The entries of circles, bold lines and dot grids, each bound to its slot.
#pragma once

#include <array>

#include "driver/figures/bold_lines.h"
#include "driver/figures/circles.h"
#include "driver/figures/dot_grid.h"
#include "driver/frame/entry_binding.h"

namespace sis::driver {

inline constexpr std::array<binding::Binding, 6> CircleBindings = {{
    binding::Bind<slot::BoldLine, &BoldLine>(),
    binding::Bind<slot::BoldLineRel, &BoldLineRel>(),
    binding::Bind<slot::DrawCircle, &DrawCircle>(),
    binding::Bind<slot::DrawCircleRel, &DrawCircleRel>(),
    binding::Bind<slot::DrawDotGrid, &DrawDotGrid>(),
    binding::Bind<slot::DrawDotGridOffset, &DrawDotGridOffset>(),
}};

}  // namespace sis::driver
