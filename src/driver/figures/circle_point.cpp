#include "driver/figures/circle_point.h"

#include "driver/hw/raster.h"
#include "driver/state/drawing_state.h"

namespace sis::driver {

// The offset goes back to logical units so that the point is clipped where
// lines are; mapping it again gives the mapped centre plus the pixel offset.
void PlotCirclePoint(Driver& d, int16_t dx, int16_t dy) {
  uint16_t scale = d.s.ScaleDivisor;
  if (scale != 1) {
    dx = static_cast<int16_t>(static_cast<uint32_t>(static_cast<uint16_t>(dx)) * scale);
    dy = static_cast<int16_t>(static_cast<uint32_t>(static_cast<uint16_t>(dy)) * scale);
  }
  int16_t lx = static_cast<int16_t>(d.s.CurrentPosition.x + dx);
  int16_t ly = static_cast<int16_t>(d.s.CurrentPosition.y + dy);
  const Rect16& w = d.s.ClipWindow;
  // Compared directly rather than by the sign of lx - xmin: that difference
  // wraps for points more than 32,767 units left of the window.
  if (lx > w.xmax || ly > w.ymax || lx < w.xmin || ly < w.ymin) return;
  PutPixel(d, MapColumn(d, lx), MapRow(d, ly));
}

}  // namespace sis::driver
