// The 52 slots of the EntryTable: for each its number, name, arguments in push
// order, the bytes it removes from the stack and its result.
#pragma once

#include <array>
#include <cstdint>

namespace sis::driver {

// How an argument travels on the stack. binding::Thunk compares these kinds with the C++
// signature, and int16_t and uint16_t both count as Word, so a difference in sign passes the
// check.
enum class ArgKind : uint8_t { Word, Byte, Dword, Far };
// Where the caller finds the answer; for DxAx a far pointer comes back with its segment in DX and
// its offset in AX.
enum class ResultKind : uint8_t { None, Ax, Al, DxAx };

// A Byte costs two bytes because it is pushed as a whole word. Thunk::offsetOf sums these sizes,
// so changing one moves every argument pushed before it.
constexpr uint8_t ArgBytes(ArgKind k) { return (k == ArgKind::Dword || k == ArgKind::Far) ? 4 : 2; }

struct ArgInfo {
  ArgKind kind;
  const char* name;
};

// Reached by WorldQuarterArc with its nine arguments; a longer list needs this raised first.
inline constexpr int MaxEntryArgs = 9;
// Tied to image_layout.h, where EntryTableBytes is 104, two bytes per slot, and DataSegmentWord
// counts 52 stubs. Adding a slot moves those offsets too.
inline constexpr int EntryCount = 52;

struct EntrySlot {
  uint8_t slot;
  const char* name;
  uint8_t argCount;
  // In push order, so the last used element lies nearest the return address. Elements from
  // argCount on hold a null name and kind Word, so readers must stop at argCount.
  std::array<ArgInfo, MaxEntryArgs> args;
  uint8_t bytes;
  ResultKind result;
};

namespace slot {
// Numbered from 0 in the order of the EntryTable rows, because Bind uses these values as indices.
// Inserting a name in the middle shifts all later ones, and the signature check misses a shift
// between slots of equal shape, such as ClearRect and FillRect.
enum : uint8_t {
  OpenGraphics,
  CloseGraphics,
  AllocateResources,
  ReleaseResources,
  GetBandBuffer,
  ShowDriverInfo,
  GetMaxXY,
  GetColor,
  SetColor,
  GetScale,
  SetScale,
  SetClipWindow,
  SetOrigin,
  PlaceCursor,
  SetCursorStyle,
  PushState,
  PopState,
  DrawArc,
  WorldQuarterArc,
  BoldLine,
  BoldLineRel,
  DrawCircle,
  DrawCircleRel,
  PatternLine,
  PatternLineRel,
  DrawDotGrid,
  DrawDotGridOffset,
  SetWorldWindow,
  Line,
  LineRel,
  MoveTo,
  MoveRel,
  DrawBitmapRel,
  TextAt,
  TextRel,
  StrokeTextAt,
  StrokeTextRel,
  CountedTextAt,
  CountedTextRel,
  CountedStrokeTextAt,
  CountedStrokeTextRel,
  WorldLine,
  WorldCircle,
  ClearRect,
  FillRect,
  InvertRect,
  SetHighlightMode,
  SetNormalMode,
  SetXorMode,
  SaveRect,
  RestoreRect,
  CaptureBand
};
}  // namespace slot

namespace detail {
using K = ArgKind;
using R = ResultKind;
// Shorthands that fix the kind, so that a table row reads as its push order.
constexpr ArgInfo W(const char* n) { return {K::Word, n}; }
constexpr ArgInfo B(const char* n) { return {K::Byte, n}; }
constexpr ArgInfo D(const char* n) { return {K::Dword, n}; }
constexpr ArgInfo F(const char* n) { return {K::Far, n}; }

// Builds a row and derives argCount and bytes from the arguments given, so neither can drift from
// the list.
template <class... A>
constexpr EntrySlot E(uint8_t n, const char* name, R result, A... a) {
  EntrySlot e{n, name, static_cast<uint8_t>(sizeof...(A)), {ArgInfo{K::Word, nullptr}}, 0, result};
  int i = 0;
  ((e.args[static_cast<size_t>(i++)] = a), ...);
  // Starts from 0 and adds each argument's stack size: OpenGraphics has two far pointers and a
  // word, 4 + 2 + 4 = 10.
  for (int k = 0; k < e.argCount; ++k)
    e.bytes = static_cast<uint8_t>(e.bytes + ArgBytes(e.args[static_cast<size_t>(k)].kind));
  return e;
}
}  // namespace detail

// A compile-time constant, which lets Bind reject a routine whose signature differs from its row.
inline constexpr std::array<EntrySlot, EntryCount> EntryTable = [] {
  using namespace detail;
  // A row is found by its position; the leading number is merely stored. Keep position, number and
  // slot enumerator equal.
  return std::array<EntrySlot, EntryCount>{{
      E(0, "OpenGraphics", R::Ax, F("band"), W("maxscale"), F("status")),
      E(1, "CloseGraphics", R::None),
      E(2, "AllocateResources", R::Ax, F("band"), W("maxscale"), F("status")),
      E(3, "ReleaseResources", R::None),
      E(4, "GetBandBuffer", R::DxAx),
      E(5, "ShowDriverInfo", R::None),
      E(6, "GetMaxXY", R::None, F("x"), F("y")),
      E(7, "GetColor", R::Al),
      E(8, "SetColor", R::None, B("color")),
      E(9, "GetScale", R::Ax),
      E(10, "SetScale", R::None, W("scale")),
      E(11, "SetClipWindow", R::None, W("xmin"), W("ymin"), W("xmax"), W("ymax")),
      E(12, "SetOrigin", R::None, W("x"), W("y")),
      E(13, "PlaceCursor", R::None, B("show"), W("x"), W("y")),
      E(14, "SetCursorStyle", R::Al, B("style")),
      E(15, "PushState", R::None),
      E(16, "PopState", R::None),
      E(17, "DrawArc", R::None, W("cx"), W("cy"), W("x1"), W("y1"), W("x2"), W("y2"), W("r"), W("w")),
      E(18, "WorldQuarterArc", R::None, D("cx"), D("cy"), D("x1"), D("y1"), D("x2"), D("y2"), D("r"), D("w"),
        B("kind")),
      E(19, "BoldLine", R::None, W("x1"), W("y1"), W("x2"), W("y2")),
      E(20, "BoldLineRel", R::None, W("dx"), W("dy")),
      E(21, "DrawCircle", R::None, W("x"), W("y"), W("rx"), W("ry"), B("fill")),
      E(22, "DrawCircleRel", R::None, W("dx"), W("dy"), W("rx"), W("ry"), B("fill")),
      E(23, "PatternLine", R::None, W("x1"), W("y1"), W("x2"), W("y2")),
      E(24, "PatternLineRel", R::None, W("dx"), W("dy")),
      E(25, "DrawDotGrid", R::None, W("pitch")),
      E(26, "DrawDotGridOffset", R::None, W("pitch"), W("xoffset"), W("yoffset")),
      E(27, "SetWorldWindow", R::None, D("xmin"), D("ymin"), D("xmax"), D("ymax"), D("divisor")),
      E(28, "Line", R::None, W("x1"), W("y1"), W("x2"), W("y2")),
      E(29, "LineRel", R::None, W("dx"), W("dy")),
      E(30, "MoveTo", R::None, W("x"), W("y")),
      E(31, "MoveRel", R::None, W("dx"), W("dy")),
      E(32, "DrawBitmapRel", R::None, F("image"), W("rows"), W("bytesperrow"), W("dx"), W("dy"), W("width-1"),
        W("height-1"), B("orientation")),
      E(33, "TextAt", R::None, W("limit"), F("string"), W("x"), W("y")),
      E(34, "TextRel", R::None, W("limit"), F("string"), W("dx"), W("dy")),
      E(35, "StrokeTextAt", R::None, W("limit"), F("string"), W("x"), W("y"), W("size")),
      E(36, "StrokeTextRel", R::None, W("limit"), F("string"), W("dx"), W("dy"), W("size")),
      E(37, "CountedTextAt", R::None, F("string"), W("x"), W("y")),
      E(38, "CountedTextRel", R::None, F("string"), W("dx"), W("dy")),
      E(39, "CountedStrokeTextAt", R::None, F("string"), W("x"), W("y"), W("size")),
      E(40, "CountedStrokeTextRel", R::None, F("string"), W("dx"), W("dy"), W("size")),
      E(41, "WorldLine", R::None, D("x1"), D("y1"), D("x2"), D("y2"), D("width"), W("kind")),
      E(42, "WorldCircle", R::None, D("cx"), D("cy"), D("r"), B("fill")),
      E(43, "ClearRect", R::None, W("x1"), W("y1"), W("x2"), W("y2")),
      E(44, "FillRect", R::None, W("x1"), W("y1"), W("x2"), W("y2")),
      E(45, "InvertRect", R::None, W("x1"), W("y1"), W("x2"), W("y2")),
      E(46, "SetHighlightMode", R::None),
      E(47, "SetNormalMode", R::None),
      E(48, "SetXorMode", R::None),
      E(49, "SaveRect", R::None, W("x1"), W("y1"), W("x2"), W("y2")),
      E(50, "RestoreRect", R::None),
      E(51, "CaptureBand", R::None, W("first"), W("count"), F("descriptor")),
  }};
}();

// Samples the derived sums across the argument kinds: slot 18 has eight dwords and a byte, 8 * 4 +
// 2 = 34, and slot 32 a far pointer, six words and a byte, 4 + 12 + 2 = 18.
static_assert(EntryTable[0].bytes == 10 && EntryTable[18].bytes == 34 && EntryTable[41].bytes == 22 &&
              EntryTable[32].bytes == 18 && EntryTable[27].bytes == 20 && EntryTable[42].bytes == 14);

}  // namespace sis::driver
