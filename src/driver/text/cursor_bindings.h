// The entries of the cursor, each bound to its slot.
#pragma once

#include <array>

#include "driver/frame/entry_binding.h"
#include "driver/text/cursor.h"

namespace sis::driver {

inline constexpr std::array<binding::Binding, 2> CursorBindings = {{
    binding::Bind<slot::PlaceCursor, &PlaceCursor>(),
    binding::Bind<slot::SetCursorStyle, &SetCursorStyle>(),
}};

}  // namespace sis::driver
