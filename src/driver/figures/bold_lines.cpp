/*
 * Widens a line by drawing it three times: two displaced copies first, then the true line.
 * Vertical and horizontal lines run through LineRel from a CurrentPosition set before each run,
 * while sloped ones take their end point shifts from a table row chosen by slope. The true line
 * goes last so that the CurrentPosition finishes on its end.
 */
#include "driver/figures/bold_lines.h"

#include "driver/data/bold_offsets.h"
#include "driver/state/lines.h"

namespace sis::driver {

namespace {

constexpr uint16_t CoarsestBoldScale = 2;

// Wraps at 16 bits: 32767 + 1 gives -32768.
int16_t Sum(int16_t a, int16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a) + static_cast<uint16_t>(b)); }
int16_t Difference(int16_t a, int16_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(a) - static_cast<uint16_t>(b));
}
int16_t Negated(int16_t a) { return static_cast<int16_t>(0u - static_cast<uint16_t>(a)); }
// |v| as an unsigned word, so that -32768 has a magnitude too.
uint16_t Magnitude(int16_t v) {
  return v < 0 ? static_cast<uint16_t>(0u - static_cast<uint16_t>(v)) : static_cast<uint16_t>(v);
}

// One straight run from a point through LineRel, which clips and maps it.
void RunFrom(Driver& d, int16_t x, int16_t y, int16_t dx, int16_t dy) {
  d.s.CurrentPosition = Point16{x, y};
  LineRel(d, dx, dy);
}

// A shift in logical units: one pixel at scale 1 and at scale 2.
int16_t Shifted(int16_t v, int8_t shift, uint16_t scale) {
  return Sum(v, static_cast<int16_t>(shift * static_cast<int16_t>(scale)));
}

void DrawShiftedStroke(Driver& d, const BoldStroke& s, uint16_t scale, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  CallLineRoutine(d, Shifted(x1, s.startShift.x, scale), Shifted(y1, s.startShift.y, scale),
                  Shifted(x2, s.endShift.x, scale), Shifted(y2, s.endShift.y, scale));
}

}  // namespace

// Equal extents are split by sign: (5, 5) and (-5, -5) are DiagonalSame, (5, -5) is
// DiagonalOpposite.
uint8_t BoldSlopeClass(int16_t dx, int16_t dy) {
  uint16_t ax = Magnitude(dx), ay = Magnitude(dy);
  if (ax < ay) return bold_slope::Steep;
  if (ax > ay) return bold_slope::Shallow;
  return (dx < 0) == (dy < 0) ? bold_slope::DiagonalSame : bold_slope::DiagonalOpposite;
}

void BoldLineRel(Driver& d, int16_t dx, int16_t dy) {
  uint16_t s = d.s.ScaleDivisor;
  if (s > CoarsestBoldScale) {
    LineRel(d, dx, dy);
    return;
  }
  // Copied first, because each run below overwrites the CurrentPosition.
  int16_t x = d.s.CurrentPosition.x, y = d.s.CurrentPosition.y;
  int16_t side = static_cast<int16_t>(s);
  int16_t x2 = Sum(x, dx), y2 = Sum(y, dy);
  // A line of no length also lands here, as three zero-length runs side by side.
  if (dx == 0) {
    RunFrom(d, Difference(x, side), y, 0, dy);
    // The second copy runs backwards from the far end: from (10, 0) with dy 20 at scale 2, x = 8
    // goes from 0 to 20, then x = 12 from 20 to 0.
    RunFrom(d, Sum(x, side), y2, 0, Negated(dy));
    RunFrom(d, x, y, 0, dy);
    return;
  }
  if (dy == 0) {
    RunFrom(d, x, Difference(y, side), dx, 0);
    RunFrom(d, x2, Sum(y, side), Negated(dx), 0);
    RunFrom(d, x, y, dx, 0);
    return;
  }
  const auto& strokes = BoldOffsetTable[BoldSlopeClass(dx, dy)];
  DrawShiftedStroke(d, strokes[0], s, x, y, x2, y2);
  DrawShiftedStroke(d, strokes[1], s, x, y, x2, y2);
  CallLineRoutine(d, x, y, x2, y2);
}

void BoldLine(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  d.s.CurrentPosition = Point16{x1, y1};
  // A difference that wraps still reaches x2, since Sum wraps it back: -20000 to 20000 gives
  // -25536.
  BoldLineRel(d, Difference(x2, x1), Difference(y2, y1));
}

}  // namespace sis::driver
