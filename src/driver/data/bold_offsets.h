// The shifts of the two extra strokes of a bold oblique line, by slope class.
#pragma once

#include <array>
#include <cstdint>

namespace sis::driver {

struct BoldShift {
  int8_t x;
  int8_t y;
};

// Each extra stroke runs from the line's start plus startShift to its end plus
// endShift. Values for scale 1; at scale 2 they are doubled, so that a shift is
// one screen pixel either way.
struct BoldStroke {
  BoldShift startShift;
  BoldShift endShift;
};

namespace bold_slope {
inline constexpr uint8_t Steep = 0;             // |dx| < |dy|
inline constexpr uint8_t Shallow = 1;           // |dx| > |dy|
inline constexpr uint8_t DiagonalOpposite = 2;  // |dx| = |dy|, dx and dy of opposite sign
inline constexpr uint8_t DiagonalSame = 3;      // |dx| = |dy|, dx and dy of the same sign
}  // namespace bold_slope

// In the diagonal classes the start and end shifts differ but lie on the same
// parallel diagonal, one pixel step to the side of the line.
inline constexpr std::array<std::array<BoldStroke, 2>, 4> BoldOffsetTable = {{
    {{{{-1, 0}, {-1, 0}}, {{1, 0}, {1, 0}}}},  // steep: left, then right
    {{{{0, -1}, {0, -1}}, {{0, 1}, {0, 1}}}},  // shallow: above, then below
    {{{{-1, 0}, {0, -1}}, {{0, 1}, {1, 0}}}},  // diagonal, opposite signs
    {{{{0, -1}, {1, 0}}, {{-1, 0}, {0, 1}}}},  // diagonal, same signs
}};

}  // namespace sis::driver
