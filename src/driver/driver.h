// The driver's data segment (DriverState) and the context every routine runs
// in: the machine interface and that state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "driver/data/tables.h"
#include "driver/figures/bit_image_state.h"
#include "driver/figures/circle_state.h"
#include "driver/figures/rectangle_state.h"
#include "driver/frame/entry_table.h"
#include "driver/frame/image_layout.h"
#include "driver/hw/screen_state.h"
#include "driver/machine_binding.h"
#include "driver/strokes/arc_state.h"
#include "driver/strokes/stroke_state.h"
#include "driver/text/cursor_state.h"
#include "driver/text/stroke_text_state.h"
#include "driver/text/text_state.h"

// A small step the real-mode image inlines into its callers: on the emulated
// CPU a call of the image costs more than such a step. The native build's
// compiler weighs it as any inline function.
#if defined(SIS_REAL_MODE)
#define SIS_IMAGE_INLINE [[gnu::always_inline]] inline
// The same for a lambda, after its parameters.
#define SIS_IMAGE_LAMBDA_INLINE __attribute__((always_inline))
#else
#define SIS_IMAGE_INLINE inline
#define SIS_IMAGE_LAMBDA_INLINE
#endif

// A hot loop the real-mode image keeps at a fixed place, right after the
// stroke font (src/realmode/driver16.ld), within one 4 KB page: unicorn goes
// from one translated block to the next directly only within a page, and a
// loop that the rest of the code's size pushed across a page's end ran a
// third slower there.
#if defined(SIS_REAL_MODE)
#define SIS_IMAGE_HEAD [[gnu::section(".text.image_head")]]
#else
#define SIS_IMAGE_HEAD
#endif

namespace sis::driver {

struct Point16 {
  int16_t x = 0;
  int16_t y = 0;
};

struct Rect16 {
  int16_t xmin = 0;
  int16_t ymin = 0;
  int16_t xmax = 0;
  int16_t ymax = 0;
};

inline constexpr int StateStackSize = 8;

struct StateStackEntry {
  uint8_t color = 0;
  uint8_t reserved = 0;
  uint16_t scaleDivisor = 0;
  Point16 currentPosition;
  Rect16 clipWindow;
  Point16 origin;
};

struct WorldWindowState {
  int32_t xmin = 0;
  int32_t ymin = 0;
  int32_t xmax = 0;
  int32_t ymax = 0;
  int32_t divisor = 0;
  int32_t half = 0;
};

inline constexpr uint16_t HiddenCursorCoordinate = 0x7FFF;
inline constexpr uint16_t NoScaleMap = 0xFFFF;

// Every variable the driver keeps between calls, with the initial values the
// image stores. Trivially copyable, so the image can carry it as bytes.
struct DriverState {
  // The line routine first: its segment word is relocated, and this keeps it at
  // a fixed place in the image whatever is added behind it.
  FarPtr CurrentLineRoutine{EntryStubOffset(slot::Line), 0};
  std::array<uint16_t, 2> LineRoutineOffsets{EntryStubOffset(slot::Line), EntryStubOffset(slot::PatternLine)};

  // Graphics mode lifecycle.
  uint8_t GraphicsModeEntered = 0;
  uint8_t SavedVideoMode = 0;
  uint8_t SavedVideoPage = 0;
  uint8_t reserved0 = 0;
  uint16_t ScaleMapSegment = 0;
  uint16_t ScaleMapParagraphs = 0;  // size of the block, to keep the map's fill inside it
  uint16_t ScaleMapBuiltFor = NoScaleMap;
  FarPtr BandBuffer{0x0000, 0};
  FarPtr BandBufferUpperHalf{0x2000, 0};

  // Colour and draw modes.
  uint8_t Color = 15;
  uint8_t PlaneMask = 0xFF;
  uint8_t DrawFunction = 0x10;
  uint8_t BadColorFlag = 0;
  std::array<uint8_t, 16> ColorMap = DefaultColorMap;

  // Dashed-line phase.
  uint16_t DashPhase = 0;

  // Drawing state.
  Point16 CurrentPosition;
  Rect16 ClipWindow;
  Point16 Origin;
  uint16_t ScaleDivisor = 1;
  uint16_t StateStackDepth = 0;
  std::array<StateStackEntry, StateStackSize> StateStack{};

  // Line clipper scratch.
  std::array<int16_t, 4> ClipEndpoints{};
  uint8_t Outcode1 = 0;
  uint8_t Outcode2 = 0;

  // Text and cursor flags that the open resets.
  uint8_t AlternateSymbolFlag = 0;
  uint8_t CursorVisible = 0;
  uint8_t CursorStyle = 0;
  uint8_t reserved1 = 0;
  int16_t CursorX = static_cast<int16_t>(HiddenCursorCoordinate);
  int16_t CursorY = static_cast<int16_t>(HiddenCursorCoordinate);

  // World window.
  WorldWindowState WorldWindow;

  // The working values of the later subsystems, each kept in its own header.
  RectangleState rectangles;
  CircleState circles;
  BitImageState bitImages;
  ScreenState screen;
  TextState text;
  StrokeTextState strokeText;
  CursorState cursor;
  ArcState arcs;
  StrokeState strokes;
};

static_assert(std::is_trivially_copyable_v<DriverState>);
static_assert(std::is_standard_layout_v<DriverState>);
static_assert(offsetof(DriverState, CurrentLineRoutine) == 0);

// The same layout in the native and the real-mode build: the image carries the
// state as bytes, and either engine reads it back.
static_assert(sizeof(FarPtr) == 4 && alignof(DriverState) == 4);

struct Driver {
  [[no_unique_address]] Machine m;
  DriverState s;
};

}  // namespace sis::driver
