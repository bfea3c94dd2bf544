// The entries of bitmap text, each bound to its slot.
#pragma once

#include <array>

#include "driver/frame/entry_binding.h"
#include "driver/text/bitmap_text.h"

namespace sis::driver {

inline constexpr std::array<binding::Binding, 5> BitmapTextBindings = {{
    binding::Bind<slot::ShowDriverInfo, &ShowDriverInfo>(),
    binding::Bind<slot::TextAt, &TextAt>(),
    binding::Bind<slot::TextRel, &TextRel>(),
    binding::Bind<slot::CountedTextAt, &CountedTextAt>(),
    binding::Bind<slot::CountedTextRel, &CountedTextRel>(),
}};

}  // namespace sis::driver
