// The entries of stroke text, each bound to its slot.
#pragma once

#include <array>

#include "driver/frame/entry_binding.h"
#include "driver/text/stroke_text.h"

namespace sis::driver {

inline constexpr std::array<binding::Binding, 4> StrokeTextBindings = {{
    binding::Bind<slot::StrokeTextAt, &StrokeTextAt>(),
    binding::Bind<slot::StrokeTextRel, &StrokeTextRel>(),
    binding::Bind<slot::CountedStrokeTextAt, &CountedStrokeTextAt>(),
    binding::Bind<slot::CountedStrokeTextRel, &CountedStrokeTextRel>(),
}};

}  // namespace sis::driver
