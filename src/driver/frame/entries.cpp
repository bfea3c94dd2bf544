/*
 * Merges the subsystems' binding lists at compile time into one table indexed by slot, and calls
 * through it. The thunk found there reads its arguments at args and packs the result. Slots that
 * no list names stay null.
 */
#include "driver/frame/entries.h"

#include <array>

#include "driver/figures/bit_image_bindings.h"
#include "driver/figures/circle_bindings.h"
#include "driver/figures/rectangle_bindings.h"
#include "driver/frame/bindings.h"
#include "driver/hw/bindings.h"
#include "driver/hw/screen_bindings.h"
#include "driver/state/bindings.h"
#include "driver/strokes/bindings.h"
#include "driver/text/bitmap_text_bindings.h"
#include "driver/text/cursor_bindings.h"
#include "driver/text/stroke_text_bindings.h"
#include "driver/world/bindings.h"

namespace sis::driver {

namespace {

template <size_t... N>
constexpr std::array<EntryRoutine, EntryCount> MakeRoutines(const std::array<binding::Binding, N>&... lists) {
  std::array<EntryRoutine, EntryCount> routines{};
  auto add = [&](const auto& list) {
    // When two lists name one slot, the later list wins.
    for (const binding::Binding& b : list) routines[b.slot] = b.routine;
  };
  (add(lists), ...);
  return routines;
}

constexpr std::array<EntryRoutine, EntryCount> Routines = MakeRoutines(
    FrameBindings, HardwareBindings, ScreenBindings, StateBindings, RectangleBindings, CircleBindings, BitImageBindings,
    BitmapTextBindings, StrokeTextBindings, CursorBindings, StrokeBindings, WorldBindings);

}  // namespace

void binding::ReadArgumentWords(Driver& d, FarPtr args, uint16_t* words, uint16_t count) {
  // The offset wraps at 16 bits: with args at offset 0xFFFE, word 1 comes from offset 0 of the
  // same segment.
  for (uint16_t i = 0; i < count; ++i) words[i] = d.m.read16(binding::At(args, static_cast<uint16_t>(2 * i)));
}

EntryResult CallEntry(Driver& d, uint8_t slotNumber, FarPtr args) {
  // The range test must precede the lookup. The default result has built false, whereas a thunk
  // returns true.
  if (slotNumber >= EntryCount || Routines[slotNumber] == nullptr) return EntryResult{};
  return Routines[slotNumber](d, args);
}

bool EntryBuilt(uint8_t slotNumber) { return slotNumber < EntryCount && Routines[slotNumber] != nullptr; }

}  // namespace sis::driver
