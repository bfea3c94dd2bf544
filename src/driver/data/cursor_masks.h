// The arrow cursor, one byte per row from the tip downward; bit 7 is the tip
// column. A 0 in the and mask clears the pixel to 0, a 1 in the or mask then
// sets it to 15, and a pixel with and 1, or 0 is left as it is.
//
//   row  and  or   picture (W 15, # 0, . unchanged)
//    0   3F   80   W#......
//    1   1F   C0   WW#.....
//    2   0F   E0   WWW#....
//    3   07   F0   WWWW#...
//    4   03   F8   WWWWW#..
//    5   01   FC   WWWWWW#.
//    6   00   FE   WWWWWWW#
//    7   00   F0   WWWW####
//    8   03   D8   WW#WW#..
//    9   03   98   W##WW#..
//   10   61   0C   #..#WW#.
//   11   E1   0C   ...#WW#.
//   12   F0   06   ....#WW#
//   13   F0   06   ....#WW#
//   14   F0   00   ....####
#pragma once

#include <array>
#include <cstdint>

namespace sis::driver {

inline constexpr uint8_t CursorRows = 15;
inline constexpr uint8_t CursorWidth = 8;

inline constexpr std::array<uint8_t, CursorRows> CursorAndMask = {0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00, 0x00,
                                                                  0x03, 0x03, 0x61, 0xE1, 0xF0, 0xF0, 0xF0};
inline constexpr std::array<uint8_t, CursorRows> CursorOrMask = {0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xF0,
                                                                 0xD8, 0x98, 0x0C, 0x0C, 0x06, 0x06, 0x00};

// The or mask sets only pixels the and mask cleared: every pixel of the arrow
// is replaced, none is merged with the screen.
constexpr bool CursorMasksDisjoint() {
  for (uint8_t r = 0; r < CursorRows; ++r)
    if ((CursorAndMask[r] & CursorOrMask[r]) != 0) return false;
  return true;
}
static_assert(CursorMasksDisjoint());

}  // namespace sis::driver
