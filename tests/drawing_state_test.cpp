// Current position, clip window, origin, scale and its ScaleMap, the state
// stack and the screen extent, through the entry table.
#include "driver/state/drawing_state.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "driver_fixture.h"

namespace sis::test {
namespace {

constexpr uint16_t Sentinel = 0xBEEF;

class DrawingStateTest : public DriverTest {
 protected:
  uint16_t getScale() { return call("GetScale").ax; }

  // Word c of the ScaleMap block; the block's segment is read once per open.
  uint16_t mapWord(uint32_t c) {
    if (mapSegment == 0) mapSegment = state().ScaleMapSegment;
    return host.read16(FarPtr{static_cast<uint16_t>(c * 2u), mapSegment});
  }
  void fillMap(uint16_t value) {
    auto s = state();
    uint32_t words = std::min<uint32_t>(s.ScaleMapParagraphs * 8u, 0x8000u);
    for (uint32_t c = 0; c < words; ++c) host.write16(FarPtr{static_cast<uint16_t>(c * 2u), s.ScaleMapSegment}, value);
  }

  OpenResult open(uint16_t maxScale = 1) {
    mapSegment = 0;
    return DriverTest::open(maxScale);
  }

  // The single pixel LineRel(0, 0) plots at a logical point.
  std::set<std::pair<int, int>> plot(int x, int y) {
    host.pc().adapter().fill(0);
    call("MoveTo", {x, y});
    call("LineRel", {0, 0});
    return lit();
  }

  uint16_t mapSegment = 0;
};

using Pixels = std::set<std::pair<int, int>>;

TEST_F(DrawingStateTest, PositionWindowAndOriginAreStoredAsGiven) {
  open();
  call("MoveTo", {100, -200});
  call("MoveRel", {-50, 30});
  EXPECT_EQ(state().CurrentPosition.x, 50);
  EXPECT_EQ(state().CurrentPosition.y, -170);
  call("MoveTo", {32767, -32768});
  call("MoveRel", {1, -1});
  EXPECT_EQ(state().CurrentPosition.x, -32768) << "16-bit wrap-around";
  EXPECT_EQ(state().CurrentPosition.y, 32767);

  call("SetClipWindow", {900, 800, -10, -20});
  auto w = state().ClipWindow;
  EXPECT_EQ(w.xmin, 900);
  EXPECT_EQ(w.ymin, 800);
  EXPECT_EQ(w.xmax, -10);
  EXPECT_EQ(w.ymax, -20);
  call("SetOrigin", {-3, 4000});
  EXPECT_EQ(state().Origin.x, -3);
  EXPECT_EQ(state().Origin.y, 4000);
}

TEST(ScaleMapCountTest, FullWidthUpTo25ThenCappedAt32767Words) {
  const std::pair<uint16_t, uint16_t> cases[] = {{1, 1280}, {2, 1280},  {25, 1280}, {26, 1260},
                                                 {52, 630}, {100, 327}, {32767, 1}, {65535, 0}};
  for (auto [scale, count] : cases) EXPECT_EQ(driver::ScaleMapCount(scale), count) << "scale " << scale;
}

// The map holds c div s for every c below count * s; the words after that keep
// what was there.
TEST_F(DrawingStateTest, SetScaleBuildsTheMap) {
  open(100);
  struct Case {
    uint16_t scale;
    uint32_t words;
  };
  const Case cases[] = {{2, 2560}, {25, 32000}, {26, 32760}, {52, 32760}, {100, 32700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale);
    fillMap(Sentinel);
    call("SetScale", {c.scale});
    EXPECT_EQ(state().ScaleMapBuiltFor, c.scale);
    EXPECT_EQ(getScale(), c.scale);
    uint32_t wrong = 0;
    for (uint32_t w = 0; w < c.words; ++w) wrong += mapWord(w) != w / c.scale;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(mapWord(c.words - 1), (c.words - 1) / c.scale);
    EXPECT_EQ(mapWord(c.words), Sentinel);
  }
}

TEST_F(DrawingStateTest, ReturningToTheBuiltScaleDoesNotRebuild) {
  open(10);
  call("SetScale", {3});
  EXPECT_EQ(getScale(), 3);
  host.write16(FarPtr{10, state().ScaleMapSegment}, Sentinel);
  call("SetScale", {1});
  EXPECT_EQ(getScale(), 1);
  EXPECT_EQ(state().ScaleMapBuiltFor, 3) << "scale 1 keeps the map";
  call("SetScale", {3});
  EXPECT_EQ(getScale(), 3);
  EXPECT_EQ(mapWord(5), Sentinel);
}

TEST_F(DrawingStateTest, MappingOffsetsFromTheWindowCornerAndAddsTheOrigin) {
  open(2);
  call("SetClipWindow", {100, 200, 2659, 2247});
  call("SetOrigin", {0, 0});
  call("SetScale", {2});
  EXPECT_EQ(plot(100, 200), (Pixels{{0, 0}}));
  EXPECT_EQ(plot(2659, 2247), (Pixels{{1279, 1023}}));
  EXPECT_EQ(plot(101, 201), (Pixels{{0, 0}}));
  EXPECT_EQ(plot(102, 203), (Pixels{{1, 1}}));

  call("SetScale", {1});
  call("SetClipWindow", {50, 60, 500, 600});
  call("SetOrigin", {10, 20});
  EXPECT_EQ(plot(55, 67), (Pixels{{15, 27}}));
  EXPECT_EQ(plot(50, 60), (Pixels{{10, 20}}));
}

TEST_F(DrawingStateTest, PopStateRestoresWhatPushStateSaved) {
  open(4);
  call("SetClipWindow", {10, 20, 300, 400});
  call("SetOrigin", {7, 8});
  call("MoveTo", {-1, -2});
  call("SetScale", {2});
  call("SetColor", {9});
  call("PushState");
  EXPECT_EQ(state().StateStackDepth, 1);

  call("MoveTo", {5, 5});
  call("SetClipWindow", {0, 0, 9, 9});
  call("SetOrigin", {100, 100});
  call("SetScale", {1});
  call("SetColor", {4});
  call("PopState");

  auto s = state();
  EXPECT_EQ(s.StateStackDepth, 0);
  EXPECT_EQ(s.CurrentPosition.x, -1);
  EXPECT_EQ(s.CurrentPosition.y, -2);
  EXPECT_EQ(s.ClipWindow.xmin, 10);
  EXPECT_EQ(s.ClipWindow.ymin, 20);
  EXPECT_EQ(s.ClipWindow.xmax, 300);
  EXPECT_EQ(s.ClipWindow.ymax, 400);
  EXPECT_EQ(s.Origin.x, 7);
  EXPECT_EQ(s.Origin.y, 8);
  EXPECT_EQ(getScale(), 2);
  EXPECT_EQ(s.Color, 9);
  EXPECT_EQ(s.PlaneMask, 0x09);
}

// The stack keeps the scale value only: the map stays as last built.
TEST_F(DrawingStateTest, PopStateDoesNotRebuildTheMap) {
  open(4);
  call("SetScale", {2});
  call("PushState");
  call("SetScale", {3});
  call("PopState");
  EXPECT_EQ(getScale(), 2);
  EXPECT_EQ(state().ScaleMapBuiltFor, 3);
}

// Once ReleaseResources has freed the ScaleMap block, nothing looks offsets up
// in it or at segment 0: a scale set before the release, or pushed before it
// and popped after, gives way to scale 1. Segment 0 is filled with words that
// would move every lookup's pixel, so a read there would show.
TEST_F(DrawingStateTest, NoScaleOutlivesTheReleasedMap) {
  open(100);
  call("SetClipWindow", {0, 0, 1279, 1023});
  call("SetOrigin", {0, 0});
  for (uint16_t at = 0x500; at < 0x1000; at = static_cast<uint16_t>(at + 2)) host.write16(FarPtr{at, 0}, 0x0101);
  for (bool viaPop : {false, true}) {
    SCOPED_TRACE(viaPop ? "popped after the release" : "set before the release");
    call("SetScale", {static_cast<uint16_t>(-25615)});
    if (viaPop) call("PushState");
    call("ReleaseResources");
    if (viaPop) call("PopState");
    EXPECT_EQ(getScale(), 1);
    host.pc().adapter().fill(0);
    call("Line", {700, 700, 1000, 700});  // offsets 1400 to 2000 of segment 0
    Pixels want;
    for (int x = 700; x <= 1000; ++x) want.insert({x, 700});
    EXPECT_EQ(lit(), want);
    call("SetScale", {7});  // refused: still no block
    EXPECT_EQ(getScale(), 1);
    open(100);
  }
}

TEST_F(DrawingStateTest, PoppedColourGoesThroughTheColourMapInForce) {
  open();
  call("SetColor", {3});
  call("PushState");
  call("SetHighlightMode");
  call("PopState");
  EXPECT_EQ(call("GetColor").ax & 0xFF, 15);
  EXPECT_EQ(state().PlaneMask, 0x0F);
}

TEST_F(DrawingStateTest, GetMaxXYWritesTheLargestPixelWhateverTheScale) {
  open(5);
  for (uint16_t scale : {1, 5}) {
    call("SetScale", {scale});
    call("SetOrigin", {300, 300});
    host.resetScratch();
    FarPtr x = host.alloc(2), y = host.alloc(2);
    host.write16(x, 0);
    host.write16(y, 0);
    call("GetMaxXY", {x.segment, x.offset, y.segment, y.offset});
    EXPECT_EQ(host.read16(x), 1279) << "scale " << scale;
    EXPECT_EQ(host.read16(y), 1023) << "scale " << scale;
  }
}

// Beyond eight entries a push is ignored; the pops then give back the eight
// saved entries, newest first.
TEST_F(DrawingStateTest, NinthPushStateIsIgnored) {
  open();
  for (int i = 1; i <= 9; ++i) {
    call("MoveTo", {i, 10 * i});
    call("PushState");
  }
  EXPECT_EQ(state().StateStackDepth, 8);
  for (int i = 8; i >= 1; --i) {
    call("MoveTo", {0, 0});
    call("PopState");
    EXPECT_EQ(state().CurrentPosition.x, i);
    EXPECT_EQ(state().CurrentPosition.y, 10 * i);
  }
  EXPECT_EQ(state().StateStackDepth, 0);
}

TEST_F(DrawingStateTest, PopStateOnAnEmptyStackIsIgnored) {
  open();
  call("SetClipWindow", {1, 2, 3, 4});
  call("SetOrigin", {5, 6});
  call("MoveTo", {7, 8});
  call("SetColor", {12});
  auto before = state();
  call("PopState");
  auto after = state();
  EXPECT_EQ(after.StateStackDepth, 0);
  EXPECT_EQ(after.CurrentPosition.x, 7);
  EXPECT_EQ(after.CurrentPosition.y, 8);
  EXPECT_EQ(after.Origin.x, 5);
  EXPECT_EQ(after.ClipWindow.xmax, 3);
  EXPECT_EQ(after.Color, 12);
  EXPECT_EQ(after.PlaneMask, before.PlaneMask);
  EXPECT_EQ(after.ScaleDivisor, 1);
  // The stack still works afterwards.
  call("PushState");
  call("MoveTo", {0, 0});
  call("PopState");
  EXPECT_EQ(state().CurrentPosition.x, 7);
}

// Scale 0 has nothing to divide by, and without a ScaleMap block no scale but
// 1 can be built; both leave the scale, the map and memory as they were.
TEST_F(DrawingStateTest, SetScaleWithoutAUsableMapChangesNothing) {
  open(4);
  call("SetScale", {2});
  fillMap(Sentinel);
  call("SetScale", {0});
  EXPECT_EQ(getScale(), 2);
  EXPECT_EQ(state().ScaleMapBuiltFor, 2);
  EXPECT_EQ(mapWord(0), Sentinel);

  call("CloseGraphics");
  open(1);
  ASSERT_EQ(state().ScaleMapSegment, 0);
  std::vector<uint8_t> low(0x400);
  host.pc().copyOut(0, low.data(), low.size());  // what segment 0 holds
  for (uint16_t scale : {0, 5, 2}) {
    call("SetScale", {scale});
    EXPECT_EQ(getScale(), 1) << "scale " << scale;
    EXPECT_EQ(state().ScaleMapBuiltFor, driver::NoScaleMap);
  }
  std::vector<uint8_t> lowAfter(low.size());
  host.pc().copyOut(0, lowAfter.data(), lowAfter.size());
  EXPECT_EQ(lowAfter, low);
}

// The block for maximum scale 2 holds 2568 words; scale 3 would want 3840.
// The map is filled as far as the block reaches and no further.
TEST_F(DrawingStateTest, SetScaleBeyondTheBlockFillsOnlyTheBlock) {
  open(2);
  auto s = state();
  uint32_t words = s.ScaleMapParagraphs * 8u;
  ASSERT_LT(words, 3u * 1280u);
  uint32_t end = LinearAddress(s.ScaleMapSegment, 0) + words * 2u;
  // What lies behind the block: RAM up to the video window, then the window.
  std::vector<uint8_t> ramBehind(0xA0000 - end);
  host.pc().copyOut(end, ramBehind.data(), ramBehind.size());
  std::vector<uint32_t> vram(platform::Adapter::PlaneBytes);
  for (uint32_t a = 0; a < vram.size(); ++a) vram[a] = host.pc().adapter().cell(a);

  call("SetScale", {3});
  EXPECT_EQ(getScale(), 3);
  uint32_t wrong = 0;
  for (uint32_t w = 0; w < words; ++w) wrong += mapWord(w) != w / 3;
  EXPECT_EQ(wrong, 0u);

  std::vector<uint8_t> ramAfter(ramBehind.size());
  host.pc().copyOut(end, ramAfter.data(), ramAfter.size());
  EXPECT_EQ(ramAfter, ramBehind);
  uint32_t changed = 0;
  for (uint32_t a = 0; a < vram.size(); ++a) changed += host.pc().adapter().cell(a) != vram[a];
  EXPECT_EQ(changed, 0u);
}

}  // namespace
}  // namespace sis::test
