// Working values of the world entries. Every one of them lives for one call
// only and fits in registers and the stack (the figure centre is passed to
// PlotWorldOffset), so nothing of the world layer needs the data segment
// beyond the WorldWindow and the shared outcodes.
#pragma once

namespace sis::driver {

struct WorldState {};

}  // namespace sis::driver
