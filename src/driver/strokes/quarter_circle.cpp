#include "driver/strokes/quarter_circle.h"

namespace sis::driver {

void StepRingOuter(QuarterCircleWalk& w) {
  while (w.E <= 0) StepX(w);
  StepY(w);
}

// Once the walk reaches the centre column it stays there: x is clamped while B
// and E keep their values, so every later row starts at the centre.
void StepRingInner(QuarterCircleWalk& w, int32_t Ri) {
  using namespace quarter_circle_detail;
  if (w.y >= Ri) {
    w.y = Add(w.y, 1);
    return;
  }
  if (w.E > 0) StepY(w);
  while (w.E <= 0) {
    w.x = Sub(w.x, 1);
    if (w.x <= 0) {
      w.x = 0;
      return;
    }
    w.B = Sub(w.B, 4);
    w.E = Add(w.E, w.B);
  }
}

}  // namespace sis::driver
