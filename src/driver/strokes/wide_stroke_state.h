// The working values of one wide stroke: the offset walk's result, the
// perpendicular offset and the four corners of an oblique body.
#pragma once

#include <array>
#include <cstdint>

namespace sis::driver {

struct WideStrokeState {
  int16_t ux = 0;  // along-segment vector from StrokeOffsetWalk, shorter than W
  int16_t uy = 0;
  uint16_t ox = 0;  // perpendicular half-width offset, both 0 or more
  uint16_t oy = 0;
  // Corners 1 to 4 of the oblique body as x, y pairs: largest y, the middle
  // pair with the smaller and the larger x, smallest y.
  std::array<int16_t, 8> corners{};
};

}  // namespace sis::driver
