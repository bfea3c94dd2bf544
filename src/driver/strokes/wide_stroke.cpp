#include "driver/strokes/wide_stroke.h"

#include "driver/state/drawing_state.h"

namespace sis::driver {

// The renderer itself comes with the strokes; until then a stroke draws
// nothing but already leaves the shared state as every stroke must.
void DrawWideStroke(Driver& d, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t width, uint16_t kind) {
  (void)x1;
  (void)y1;
  (void)width;
  (void)kind;
  d.s.CurrentPosition = Point16{x2, y2};
  SelectLineRoutine(d, false);
}

}  // namespace sis::driver
