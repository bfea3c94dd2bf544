// Circles, discs and stadiums through the entries, against a plain midpoint
// circle written from its direct formulas; the line-routine and wide-stroke
// seams on a Driver bound to a Pc.
#include "driver/figures/circles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "bare_driver.h"
#include "driver/driver.h"
#include "driver/figures/circle_point.h"
#include "driver/hw/raster.h"
#include "driver/hw/registers.h"
#include "driver/state/drawing_state.h"
#include "driver/strokes/wide_stroke.h"
#include "driver_fixture.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "reference_circle.h"

namespace sis::test {
namespace {

// The disc: every row filled between the outermost outline pixels of that row.
Pixels ReferenceDisc(long r) {
  std::map<int, std::pair<int, int>> rows;
  for (const auto& [p, n] : ReferenceOutline(r)) {
    auto [it, fresh] = rows.try_emplace(p.second, p.first, p.first);
    it->second.first = std::min(it->second.first, p.first);
    it->second.second = std::max(it->second.second, p.first);
  }
  Pixels out;
  for (const auto& [y, span] : rows)
    for (int x = span.first; x <= span.second; ++x) out.insert({x, y});
  return out;
}

Pixels Around(int cx, int cy, const Pixels& offsets) {
  Pixels out;
  for (const auto& [x, y] : offsets) out.insert({cx + x, cy + y});
  return out;
}

Pixels Within(const Pixels& p, int xmin, int ymin, int xmax, int ymax) {
  Pixels out;
  for (const auto& [x, y] : p)
    if (x >= xmin && x <= xmax && y >= ymin && y <= ymax) out.insert({x, y});
  return out;
}

Pixels Span(int y, int x1, int x2) {
  Pixels out;
  for (int x = x1; x <= x2; ++x) out.insert({x, y});
  return out;
}

Pixels Union(Pixels a, const Pixels& b) {
  a.insert(b.begin(), b.end());
  return a;
}

class CirclesTest : public DriverTest {
 protected:
  void window(int xmin, int ymin, int xmax, int ymax, int originX = 0, int originY = 0) {
    call("SetClipWindow", {xmin, ymin, xmax, ymax});
    call("SetOrigin", {originX, originY});
  }
  void clear() { host.pc().adapter().fill(0); }
  driver::Point16 position() { return state().CurrentPosition; }
};

TEST_F(CirclesTest, SmallOutlinesPlotTheListedPixels) {
  openFullScreen();
  const Pixels radius1 = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  const Pixels radius2 = {{0, 2},  {0, -2},  {2, 0}, {-2, 0}, {1, 2},  {-1, 2},
                          {1, -2}, {-1, -2}, {2, 1}, {-2, 1}, {2, -1}, {-2, -1}};
  EXPECT_EQ(Keys(ReferenceOutline(1)), radius1);
  EXPECT_EQ(Keys(ReferenceOutline(2)), radius2);
  call("DrawCircle", {100, 100, 1, 1, 0});
  EXPECT_EQ(lit(), Around(100, 100, radius1));
  clear();
  call("DrawCircle", {100, 100, 2, 2, 0});
  EXPECT_EQ(lit(), Around(100, 100, radius2));
}

// OR shows every plotted pixel; XOR shows which were written twice: the axis
// pixels always, the diagonal ones when the walk ends with x equal to y.
TEST_F(CirclesTest, OutlinesMatchTheMidpointWalkUnderOrAndXor) {
  openFullScreen();
  for (int r = 1; r <= 60; ++r) {
    SCOPED_TRACE(testing::Message() << "radius " << r);
    clear();
    call("SetNormalMode");
    call("DrawCircle", {300, 300, r, r, 0});
    EXPECT_EQ(lit(), Around(300, 300, Keys(ReferenceOutline(r))));
    clear();
    call("SetXorMode");
    call("DrawCircle", {300, 300, r, r, 0});
    EXPECT_EQ(lit(), Around(300, 300, OddOnes(ReferenceOutline(r))));
  }
  // Radius 1 is all doubled pixels; 3 doubles its diagonal, 5 has none on it.
  EXPECT_TRUE(OddOnes(ReferenceOutline(1)).empty());
  EXPECT_FALSE(OddOnes(ReferenceOutline(3)).count({2, 2}));
  EXPECT_TRUE(OddOnes(ReferenceOutline(5)).count({3, 4}));
}

// Under XOR a row drawn twice would vanish and a skipped one would stay dark.
TEST_F(CirclesTest, DiscsFillEveryRowExactlyOnce) {
  openFullScreen();
  call("SetXorMode");
  EXPECT_EQ(ReferenceDisc(1), (Pixels{{-1, 0}, {0, 0}, {1, 0}, {0, -1}, {0, 1}}));
  for (int r : {1, 2, 3, 4, 5, 7, 10, 17, 33, 64, 100, 200, 300}) {
    SCOPED_TRACE(testing::Message() << "radius " << r);
    clear();
    call("DrawCircle", {640, 512, r, r, 1});
    EXPECT_EQ(lit(), Around(640, 512, ReferenceDisc(r)));
  }
}

TEST_F(CirclesTest, StadiumOutlinesJoinHalfCirclesWithStraightSides) {
  openFullScreen();
  // rx 20, ry 10: half circles of radius 10 at x +-10, sides at y +-10 from x -10 to 10.
  call("DrawCircle", {300, 300, 20, 10, 0});
  Pixels horizontal =
      Union(Around(300, 300, Keys(ReferenceOutline(10, 10, 0))), Union(Span(290, 290, 310), Span(310, 290, 310)));
  EXPECT_EQ(lit(), horizontal);
  EXPECT_EQ(state().circles.CircleShape, 0x01);
  EXPECT_EQ(state().circles.StretchOffset, 10);
  clear();
  call("DrawCircle", {300, 300, 6, 15, 0});
  Pixels vertical = Around(300, 300, Keys(ReferenceOutline(6, 0, 9)));
  for (int y = 291; y <= 309; ++y) vertical.insert({{306, y}, {294, y}});
  EXPECT_EQ(lit(), vertical);
  EXPECT_EQ(state().circles.CircleShape, 0xFF);
  EXPECT_EQ(position().x, 300);
  EXPECT_EQ(position().y, 300);
}

// Pixel offsets go back to logical units and are mapped again: the outline is
// the mapped centre plus the pixel offsets, and the radii are divided first.
TEST_F(CirclesTest, ScaledFiguresUseThePixelRadii) {
  open(4);
  struct Case {
    int scale, cx, cy, rx, ry, fill;
    Pixels want;
  };
  const Case cases[] = {
      {4, 401, 402, 3, 3, 0, {}},
      {4, 401, 402, 9, 10, 0, Around(100, 100, Keys(ReferenceOutline(2)))},
      {4, 401, 402, 9, 10, 1, Around(100, 100, ReferenceDisc(2))},
      {2, 401, 203, 21, 20, 0, Around(200, 101, Keys(ReferenceOutline(10)))},
      {3, 600, 300, 90, 90, 1, Around(200, 100, ReferenceDisc(30))},
      // Pixel radii 20 and 10: half circles 10 pixels either side, sides of
      // 20 logical units at y +-20, one pixel row each.
      {2, 400, 400, 40, 20, 0,
       Union(Around(200, 200, Keys(ReferenceOutline(10, 10, 0))), Union(Span(190, 190, 210), Span(210, 190, 210)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " radii " << c.rx << ", " << c.ry << " fill " << c.fill);
    clear();
    call("SetScale", {c.scale});
    window(0, 0, 1279 * c.scale, 1023 * c.scale);
    call("DrawCircle", {c.cx, c.cy, c.rx, c.ry, c.fill});
    EXPECT_EQ(lit(), c.want);
  }
}

TEST_F(CirclesTest, PixelsAndSpansOutsideTheWindowAreDropped) {
  openFullScreen();
  window(0, 0, 99, 99);
  // Centre outside, bounding box across the left edge.
  call("DrawCircle", {-5, 50, 20, 20, 0});
  EXPECT_EQ(lit(), Within(Around(-5, 50, Keys(ReferenceOutline(20))), 0, 0, 99, 99));
  clear();
  call("DrawCircle", {95, 95, 12, 12, 1});
  EXPECT_EQ(lit(), Within(Around(95, 95, ReferenceDisc(12)), 0, 0, 99, 99));
  clear();
  // Bounding boxes that miss the window on each side draw nothing.
  for (auto c : std::vector<std::vector<long>>{{-21, 50, 20}, {120, 50, 20}, {50, -11, 10}, {50, 110, 10}}) {
    call("DrawCircle", {c[0], c[1], c[2], c[2], 1});
    call("DrawCircle", {c[0], c[1], c[2], c[2], 0});
  }
  EXPECT_TRUE(lit().empty());
  // Touching the edge is inside: the disc's right end.
  call("DrawCircle", {-20, 50, 20, 20, 1});
  EXPECT_EQ(lit(), Within(Around(-20, 50, ReferenceDisc(20)), 0, 0, 99, 99));
  EXPECT_TRUE(lit().count({0, 50}));
}

// The centre is the CurrentPosition whatever is drawn; a disc leaves it at the
// right end of its last span.
TEST_F(CirclesTest, CurrentPositionAfterEachFigure) {
  openFullScreen();
  struct Case {
    int x, y, rx, ry, fill;
    int endX, endY;
  };
  const Case cases[] = {
      {100, 200, 10, 10, 0, 100, 200},    // outline
      {100, 200, 20, 10, 0, 100, 200},    // stadium outline: the sides do not move it
      {-900, 200, 10, 10, 1, -900, 200},  // rejected
      {100, 200, 0, 10, 1, 100, 200},     // zero radius
      {100, 200, 1, 1, 1, 100, 201},      // last span: FillCircleRows(0, 1), row +1
      {100, 200, 3, 3, 1, 102, 202},      // last span: FillCircleRowsSwapped(2, 2)
      {100, 200, 5, 5, 1, 103, 204},      // last span: FillCircleRows(3, 4), row +4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " radii " << c.rx << ", " << c.ry << " fill " << c.fill);
    call("DrawCircle", {c.x, c.y, c.rx, c.ry, c.fill});
    EXPECT_EQ(position().x, c.endX);
    EXPECT_EQ(position().y, c.endY);
  }
}

TEST_F(CirclesTest, RelativeCentreAddsTheCurrentPosition) {
  openFullScreen();
  call("MoveTo", {300, 400});
  call("DrawCircleRel", {0, 0, 5, 5, 0});
  EXPECT_EQ(lit(), Around(300, 400, Keys(ReferenceOutline(5))));
  clear();
  call("DrawCircleRel", {-100, 50, 7, 7, 0});
  EXPECT_EQ(lit(), Around(200, 450, Keys(ReferenceOutline(7))));
  EXPECT_EQ(position().x, 200);
  EXPECT_EQ(position().y, 450);
  // 16-bit wrap-around of the centre, as every relative entry has.
  call("MoveTo", {32767, 0});
  call("DrawCircleRel", {1, 0, 5, 5, 0});
  EXPECT_EQ(position().x, -32768);
}

// A filled stadium is a filled stroke with round ends, its width the smaller
// diameter; the stroke leaves the CurrentPosition at its second end and the
// line routine as Line.
TEST_F(CirclesTest, FilledStadiumIsHandedToTheWideStroke) {
  open(4);
  struct Case {
    int scale, x, y, rx, ry;
    int endX, endY;
  };
  const Case cases[] = {
      {1, 300, 200, 20, 10, 310, 200},
      {1, 50, 60, 5, 12, 50, 67},
      {4, 400, 400, 12, 10, 402, 400},  // pixel radii 3 and 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "radii " << c.rx << ", " << c.ry);
    call("SetScale", {c.scale});
    window(0, 0, 1279 * c.scale, 1023 * c.scale);
    call("MoveTo", {0, 0});
    call("DrawCircle", {c.x, c.y, c.rx, c.ry, 1});
    EXPECT_EQ(position().x, c.endX);
    EXPECT_EQ(position().y, c.endY);
    EXPECT_EQ(state().CurrentLineRoutine.offset, state().LineRoutineOffsets[0]);
  }
}

// Out of contract: negative radii draw nothing; radii past the ScaleMap are
// divided as the map would go on; a centre plus radius beyond 16 bits wraps.
TEST_F(CirclesTest, RadiiOutsideTheContract) {
  open(2);
  for (auto r : std::vector<std::pair<long, long>>{{-5, 5}, {5, -5}, {-1, -1}, {-32768, 10}}) {
    for (int fill : {0, 1}) {
      call("DrawCircle", {640, 512, r.first, r.second, fill});
      EXPECT_TRUE(lit().empty()) << r.first << ", " << r.second;
      EXPECT_EQ(position().x, 640);
    }
  }
  // Scale 2 over a map of 2,560 words: radius 3,000 is 1,500 pixels.
  call("SetScale", {2});
  window(0, 0, 2559, 2047);
  call("DrawCircle", {-1800, 1024, 3000, 3000, 0});
  EXPECT_EQ(pixel(600, 512), 15);
  EXPECT_EQ(pixel(599, 512), 0);
  EXPECT_EQ(lit(), Within(Around(-900, 512, Keys(ReferenceOutline(1500))), 0, 0, 1279, 1023));
  // 1000 + 32000 wraps below xmin: the figure is rejected.
  clear();
  call("SetScale", {1});
  window(0, 0, 1279, 1023);
  call("DrawCircle", {1000, 500, 32000, 100, 1});
  EXPECT_TRUE(lit().empty());
}

// Radii above 16,384 overflow a 16-bit diagonal increment; the walk keeps its
// decision values wide enough, so the arc is still the midpoint circle.
TEST_F(CirclesTest, LargeRadiiKeepTheirShape) {
  openFullScreen();
  call("DrawCircle", {-15750, 500, 17000, 17000, 0});
  Pixels want = Within(Around(-15750, 500, Keys(ReferenceOutline(17000))), 0, 0, 1279, 1023);
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(lit(), want);
}

// A point far left of the window: its difference from xmin wraps to a positive
// word, but the point is outside and must stay undrawn.
TEST_F(CirclesTest, PointsFarOutsideTheWindowAreNotWrappedIn) {
  openFullScreen();
  window(29000, 0, 30279, 1023);
  call("DrawCircle", {0, 500, 30000, 30000, 0});
  Pixels want = Within(Around(-29000, 500, Keys(ReferenceOutline(30000))), 0, 0, 1279, 1023);
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(lit(), want);
}

// Routines below the entries, on a Driver bound to a Pc.
class CircleRoutinesTest : public BareDriverTest {};

TEST_F(CircleRoutinesTest, StadiumStrokeArguments) {
  struct Case {
    int16_t x, y, rx, ry;
    uint8_t shape;
    driver::StadiumStrokeArgs want;
  };
  const Case cases[] = {
      {300, 200, 20, 10, 0x01, {290, 200, 310, 200, 21, 2}},
      {50, 60, 5, 12, 0xFF, {50, 53, 50, 67, 11, 2}},
      {400, 400, 12, 10, 0x01, {398, 400, 402, 400, 21, 2}},
      {0, 0, 32767, 100, 0x01, {-32667, 0, 32667, 0, 201, 2}},
  };
  for (const Case& c : cases) {
    driver::StadiumStrokeArgs a = driver::StadiumStroke(c.x, c.y, c.rx, c.ry, c.shape);
    EXPECT_EQ(a.x1, c.want.x1);
    EXPECT_EQ(a.y1, c.want.y1);
    EXPECT_EQ(a.x2, c.want.x2);
    EXPECT_EQ(a.y2, c.want.y2);
    EXPECT_EQ(a.width, c.want.width);
    EXPECT_EQ(a.kind, c.want.kind);
  }
}

// The sides of a stadium and the spans of a disc go through the
// CurrentLineRoutine, so they come out dashed when it is PatternLine; the
// filled stadium's stroke puts Line back.
TEST_F(CircleRoutinesTest, StraightPiecesGoThroughTheLineRoutine) {
  driver::SelectLineRoutine(d, true);
  driver::DrawCircle(d, 300, 300, 20, 10, 0);
  Pixels side = Span(310, 290, 310), drawn = lit(), onSide;
  for (const Pixel& p : side)
    if (drawn.count(p)) onSide.insert(p);
  // Two on, two off from the left end; the arcs add the end pixels back.
  EXPECT_TRUE(onSide.count({290, 310}) && onSide.count({291, 310}));
  EXPECT_FALSE(onSide.count({292, 310}) || onSide.count({293, 310}));
  EXPECT_TRUE(driver::LineRoutineIsPatternLine(d));

  pc.adapter().fill(0);
  driver::DrawCircle(d, 300, 300, 10, 10, 1);
  EXPECT_TRUE(lit().count({290, 300}));
  EXPECT_FALSE(lit().count({292, 300}));

  driver::DrawCircle(d, 300, 300, 20, 10, 1);
  EXPECT_FALSE(driver::LineRoutineIsPatternLine(d));
  EXPECT_EQ(d.s.CurrentPosition.x, 310);
  EXPECT_EQ(d.s.CurrentPosition.y, 300);
}

// PlotCirclePoint clips in logical units, with the window's edges inside, and
// plots under the settings loaded once before.
TEST_F(CircleRoutinesTest, CirclePointClipsAndMaps) {
  d.s.ClipWindow = driver::Rect16{10, 20, 30, 40};
  d.s.Origin = driver::Point16{100, 200};
  d.s.CurrentPosition = driver::Point16{20, 30};
  driver::PreparePixelWrites(d);
  struct Case {
    int16_t dx, dy;
    bool plotted;
  };
  const Case cases[] = {{0, 0, true},    {-10, -10, true}, {10, 10, true},  {11, 0, false},
                        {-11, 0, false}, {0, 11, false},   {0, -11, false}, {-32768, -32768, false}};
  for (const Case& c : cases) {
    pc.adapter().fill(0);
    driver::PlotCirclePoint(d, c.dx, c.dy);
    Pixels want;
    if (c.plotted) want.insert({100 + 10 + c.dx, 200 + 10 + c.dy});
    EXPECT_EQ(lit(), want) << c.dx << ", " << c.dy;
  }
}

TEST_F(CircleRoutinesTest, PixelRadiusReadsTheMapWithinItsExtent) {
  // A map of our own at segment 0x5000 holding the values 7 for scale 3.
  d.s.ScaleMapSegment = 0x5000;
  d.s.ScaleDivisor = 3;
  for (uint16_t i = 0; i < 3840; ++i) pc.write16(0x5000, static_cast<uint16_t>(i * 2u), 7);
  EXPECT_EQ(driver::PixelRadius(d, 0), 7);
  EXPECT_EQ(driver::PixelRadius(d, 3839), 7);
  EXPECT_EQ(driver::PixelRadius(d, 3840), 1280);  // 1280 values x 3 words, then divided
  EXPECT_EQ(driver::PixelRadius(d, 32767), 10922);
  d.s.ScaleDivisor = 1;
  EXPECT_EQ(driver::PixelRadius(d, 3840), 3840);
}

}  // namespace
}  // namespace sis::test
