#include "platform/video_bios.h"

#include "platform/adapter.h"

namespace sis::platform {

void VideoBios::call(Regs& r) {
  ++calls_;
  switch (r.ah()) {
    case biosfn::SetMode:
      ++modeSets_;
      mode_ = static_cast<uint8_t>(r.al() & 0x7F);
      page_ = 0;
      cursors_ = {};
      adapter_.resetRegisters();
      break;
    case biosfn::SetCursor: cursors_[r.bh() % Pages] = Cursor{r.dh(), r.dl()}; break;
    case biosfn::SelectPage:
      // The planar mode has a single page; text modes have eight.
      if (!planar()) page_ = static_cast<uint8_t>(r.al() % Pages);
      break;
    case biosfn::GetMode:
      r.setAl(mode_);
      r.setAh(planar() ? 160 : 80);  // columns of 8-pixel characters
      r.setBh(page_);
      break;
    default: break;
  }
}

}  // namespace sis::platform
