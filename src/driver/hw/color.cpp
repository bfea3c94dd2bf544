#include "driver/hw/color.h"

#include "driver/hw/registers.h"

namespace sis::driver {

namespace {
constexpr uint8_t HighestColor = 15;
constexpr uint8_t RejectedColorAnswer = 0xFF;
}  // namespace

// A colour above 15 is refused and remembered: the next GetColor answers 0xFF
// once. The same flag switches the next text call to 8-bit codes.
void SetColor(Driver& d, uint8_t color) {
  if (color > HighestColor) {
    d.s.BadColorFlag = 1;
    return;
  }
  d.s.Color = d.s.ColorMap[color];
  d.s.PlaneMask = PlaneTable[d.s.Color & 0x0Fu];
}

uint8_t GetColor(Driver& d) {
  if (d.s.BadColorFlag == 1) {
    d.s.BadColorFlag = 0;
    return RejectedColorAnswer;
  }
  return d.s.Color;
}

// Every colour but 0 inverts all four planes until the mode changes.
void SetHighlightMode(Driver& d) {
  for (size_t c = 1; c < d.s.ColorMap.size(); ++c) d.s.ColorMap[c] = DefaultColorMap[15];
  d.s.PlaneMask = PlaneTable[15];
  d.s.DrawFunction = FunctionXor;
}

void SetNormalMode(Driver& d) {
  d.s.DrawFunction = FunctionOr;
  d.s.ColorMap = DefaultColorMap;
}

void SetXorMode(Driver& d) {
  d.s.DrawFunction = FunctionXor;
  d.s.ColorMap = DefaultColorMap;
}

}  // namespace sis::driver
