// The variables of bitmap text, part of the driver's data segment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine_types.h"

namespace sis::driver {

inline constexpr uint16_t TextBufferBytes = 256;

struct TextState {
  // A length-prefixed string: the count byte, then up to 255 characters. The
  // zero-terminated text entries copy their string here and draw it as a
  // counted one. It is reached through its far address in the data segment
  // (TextBufferAddress), like any host string, so both builds keep it in the
  // same emulated memory; the native build's copy of this member stays unused.
  std::array<uint8_t, TextBufferBytes> TextBuffer{};
};

}  // namespace sis::driver
