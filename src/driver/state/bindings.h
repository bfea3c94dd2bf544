// The entries this subsystem provides, each bound to its slot.
#pragma once

#include <array>

#include "driver/frame/entry_binding.h"
#include "driver/state/drawing_state.h"
#include "driver/state/lines.h"

namespace sis::driver {

// Ties the slots for drawing state, position and line drawing to the functions that serve them.
// Slot and function are both template arguments, so each pairing is fixed at compile time. Adding
// an entry means raising the array size with it, since surplus initializers do not compile.
inline constexpr std::array<binding::Binding, 13> StateBindings = {{
    binding::Bind<slot::GetMaxXY, &GetMaxXY>(),
    binding::Bind<slot::GetScale, &GetScale>(),
    binding::Bind<slot::SetScale, &SetScale>(),
    binding::Bind<slot::SetClipWindow, &SetClipWindow>(),
    binding::Bind<slot::SetOrigin, &SetOrigin>(),
    binding::Bind<slot::PushState, &PushState>(),
    binding::Bind<slot::PopState, &PopState>(),
    binding::Bind<slot::PatternLine, &PatternLine>(),
    binding::Bind<slot::PatternLineRel, &PatternLineRel>(),
    binding::Bind<slot::Line, &Line>(),
    binding::Bind<slot::LineRel, &LineRel>(),
    binding::Bind<slot::MoveTo, &MoveTo>(),
    binding::Bind<slot::MoveRel, &MoveRel>(),
}};

}  // namespace sis::driver
