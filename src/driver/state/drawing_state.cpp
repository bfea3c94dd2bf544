#include "driver/state/drawing_state.h"

#include "driver/hw/color.h"

namespace sis::driver {

namespace {
constexpr uint16_t FullCountLimit = 32768;  // s * 1280 below this keeps all 1280 values
constexpr uint16_t MaxMapWords = 32767;
constexpr uint16_t WordsPerParagraph = 8;
}  // namespace

void MoveTo(Driver& d, int16_t x, int16_t y) { d.s.CurrentPosition = Point16{x, y}; }

void MoveRel(Driver& d, int16_t dx, int16_t dy) {
  d.s.CurrentPosition.x = static_cast<int16_t>(d.s.CurrentPosition.x + dx);
  d.s.CurrentPosition.y = static_cast<int16_t>(d.s.CurrentPosition.y + dy);
}

void SetClipWindow(Driver& d, int16_t xmin, int16_t ymin, int16_t xmax, int16_t ymax) {
  d.s.ClipWindow = Rect16{xmin, ymin, xmax, ymax};
}

void SetOrigin(Driver& d, int16_t x, int16_t y) { d.s.Origin = Point16{x, y}; }

uint16_t ScaleMapCount(uint16_t scale) {
  uint32_t product = static_cast<uint32_t>(scale) * static_cast<uint32_t>(ScreenWidth);
  if (product < FullCountLimit) return static_cast<uint16_t>(ScreenWidth);
  return static_cast<uint16_t>(MaxMapWords / scale);
}

// A scale of 0, or any scale other than 1 while no ScaleMap block exists, is
// refused and changes nothing: there is no map to divide by. A map larger than
// its block is filled only as far as the block reaches.
void SetScale(Driver& d, uint16_t scale) {
  if (scale == 1) {
    d.s.ScaleDivisor = 1;
    return;
  }
  if (scale == 0 || d.s.ScaleMapSegment == 0) return;
  if (scale == d.s.ScaleMapBuiltFor) {
    d.s.ScaleDivisor = scale;
    return;
  }
  uint16_t count = ScaleMapCount(scale);
  uint32_t capacity = static_cast<uint32_t>(d.s.ScaleMapParagraphs) * WordsPerParagraph;
  if (capacity > MaxMapWords) capacity = MaxMapWords;
  uint32_t word = 0;
  for (uint16_t v = 0; v < count && word < capacity; ++v) {
    for (uint16_t k = 0; k < scale && word < capacity; ++k, ++word) {
      d.m.write16(FarPtr{static_cast<uint16_t>(word * 2u), d.s.ScaleMapSegment}, v);
    }
  }
  d.s.ScaleMapBuiltFor = scale;
  d.s.ScaleDivisor = scale;
}

uint16_t GetScale(Driver& d) { return d.s.ScaleDivisor; }

void GetMaxXY(Driver& d, FarPtr x, FarPtr y) {
  d.m.write16(x, static_cast<uint16_t>(ScreenMaxX));
  d.m.write16(y, static_cast<uint16_t>(ScreenMaxY));
}

// A push beyond the eighth entry and a pop of an empty stack are ignored, so
// the stack never reaches past its storage.
void PushState(Driver& d) {
  if (d.s.StateStackDepth >= StateStackSize) return;
  StateStackEntry& e = d.s.StateStack[d.s.StateStackDepth];
  e.color = d.s.Color;
  e.scaleDivisor = d.s.ScaleDivisor;
  e.currentPosition = d.s.CurrentPosition;
  e.clipWindow = d.s.ClipWindow;
  e.origin = d.s.Origin;
  ++d.s.StateStackDepth;
}

void PopState(Driver& d) {
  if (d.s.StateStackDepth == 0 || d.s.StateStackDepth > StateStackSize) return;
  --d.s.StateStackDepth;
  const StateStackEntry& e = d.s.StateStack[d.s.StateStackDepth];
  d.s.Color = e.color;
  // A scale pushed while a ScaleMap block existed is not restored once the
  // block is gone: like SetScale without a block, the scale stays 1.
  d.s.ScaleDivisor = d.s.ScaleMapSegment == 0 ? uint16_t{1} : e.scaleDivisor;
  d.s.CurrentPosition = e.currentPosition;
  d.s.ClipWindow = e.clipWindow;
  d.s.Origin = e.origin;
  // The colour goes through the ColorMap in force now, and PlaneMask follows.
  SetColor(d, d.s.Color);
}

}  // namespace sis::driver
