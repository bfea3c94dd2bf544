// Opening and closing graphics mode and the driver's two DOS blocks: where the
// blocks go, the StatusByte, the screen clear, the BIOS state given back and
// the drawing state an open resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "driver/data/tables.h"
#include "driver/frame/entry_table.h"
#include "driver_fixture.h"
#include "platform/adapter.h"
#include "platform/dos.h"

namespace sis::test {
namespace {

using platform::Dos;

constexpr uint16_t BandParagraphs = 0x400;
constexpr uint16_t NoMap = 0xFFFF;
constexpr uint16_t UntouchedBand = 0xBEEF;
constexpr uint8_t UntouchedStatus = 0xEE;
constexpr uint32_t Prefill = 0xFFFFFFFFu;
// The visible screen: 1024 rows of 160 bytes, banks 0, 1 and the first half of 2.
constexpr uint32_t ScreenCells = 1024 * 160;
constexpr uint32_t BankBytes = 0x10000;
constexpr uint32_t VideoCells = 4 * BankBytes;

using Arena = std::vector<std::tuple<uint16_t, uint16_t, uint16_t>>;  // segment, paragraphs, owner

class Lifecycle : public DriverTest {
 protected:
  // OpenGraphics or AllocateResources with host words that show whether the
  // driver wrote them.
  OpenResult openWith(std::string_view entry, uint16_t maxScale) {
    host.resetScratch();
    FarPtr band = host.alloc(2), status = host.alloc(2);
    host.write16(band, UntouchedBand);
    host.write16(status, UntouchedStatus);
    auto r = call(entry, {band.segment, band.offset, maxScale, status.segment, status.offset});
    return OpenResult{r.ax, host.read8(status), host.read16(band)};
  }

  Dos& dos() { return host.pc().dos(); }
  platform::Adapter& adapter() { return host.pc().adapter(); }

  Arena arena() {
    Arena a;
    for (const Dos::Block& b : dos().blocks()) a.emplace_back(b.segment, b.paragraphs, b.owner);
    return a;
  }

  // Paragraphs of the DOS block at segment, or -1 when there is none.
  int blockSize(uint16_t segment) {
    for (const Dos::Block& b : dos().blocks())
      if (b.segment == segment && !b.free()) return b.paragraphs;
    return -1;
  }

  // Takes free memory away until the largest free block has the given size.
  void leaveFree(uint16_t paragraphs) {
    uint16_t largest = dos().largestFree();
    ASSERT_GT(largest, paragraphs + 1);
    ASSERT_TRUE(dos().allocate(static_cast<uint16_t>(largest - paragraphs - 1)).ok);
    ASSERT_EQ(dos().largestFree(), paragraphs);
  }

  // Breaks the chain of memory control blocks, so that DOS answers error 7.
  void destroyArena() {
    uint16_t last = dos().blocks().back().segment;
    host.pc().write8(LinearAddress(static_cast<uint16_t>(last - 1), 0), 'X');
    ASSERT_TRUE(dos().blocks().empty());
  }

  // Cells of video memory in [from, to) that do not hold the value.
  size_t cellsOtherThan(uint32_t value, uint32_t from, uint32_t to) {
    size_t n = 0;
    for (uint32_t a = from; a < to; ++a) n += adapter().cell(a) != value;
    return n;
  }

  void setBiosMode(uint8_t mode) {
    Regs r;
    r.setAh(platform::biosfn::SetMode);
    r.setAl(mode);
    host.pc().int10(r);
  }
  void setBiosPage(uint8_t page) {
    Regs r;
    r.setAh(platform::biosfn::SelectPage);
    r.setAl(page);
    host.pc().int10(r);
  }
  void setBiosCursor(uint8_t page, uint8_t row, uint8_t column) {
    Regs r;
    r.setAh(platform::biosfn::SetCursor);
    r.setBh(page);
    r.dx = static_cast<uint16_t>(row << 8 | column);
    host.pc().int10(r);
  }
};

// ---------------------------------------------------------------------------
// Placement and sizes of the blocks.

TEST_F(Lifecycle, BlocksSitAtTheTopOfFreeMemory) {
  const Arena initial = arena();
  const Dos::Block firstFree = dos().blocks().back();
  ASSERT_TRUE(firstFree.free());
  for (uint16_t maxScale : {1, 2}) {
    SCOPED_TRACE("maximum scale " + std::to_string(maxScale));
    OpenResult o = openWith("OpenGraphics", maxScale);
    ASSERT_EQ(o.status, 0);
    driver::DriverState s = state();
    EXPECT_EQ(o.band, s.BandBuffer.segment);

    // From the top down, skipping empty blocks: the ScaleMap block (if any),
    // the BandBuffer, then all the free memory in one block.
    std::vector<Dos::Block> used;
    for (const Dos::Block& b : dos().blocks())
      if (b.paragraphs != 0) used.push_back(b);
    std::reverse(used.begin(), used.end());
    size_t at = 0;
    if (maxScale != 1) {
      ASSERT_LT(at, used.size());
      EXPECT_EQ(used[at].segment, s.ScaleMapSegment);
      EXPECT_FALSE(used[at].free());
      ++at;
    }
    ASSERT_LT(at + 1, used.size());
    EXPECT_EQ(used[at].segment, s.BandBuffer.segment);
    EXPECT_EQ(used[at].paragraphs, BandParagraphs);
    EXPECT_FALSE(used[at].free());
    const Dos::Block& below = used[at + 1];
    EXPECT_TRUE(below.free());
    EXPECT_EQ(below.segment, firstFree.segment);
    EXPECT_EQ(std::count_if(used.begin(), used.end(), [](const Dos::Block& b) { return b.free(); }), 1);
    // Nothing of the free memory is left above the driver's blocks.
    uint32_t freeAbove = 0;
    for (const Dos::Block& b : dos().blocks())
      if (b.free() && b.segment > s.BandBuffer.segment) freeAbove += b.paragraphs;
    EXPECT_EQ(freeAbove, 0u);
    // The spacer of L - 2 - n paragraphs leaves the wanted block n + 1: the
    // block ends one paragraph (an empty block's header) short of the area's top.
    uint32_t areaTop = Dos::ArenaEnd;
    if (maxScale != 1) {
      EXPECT_EQ(s.ScaleMapSegment + 321u + 1u, areaTop);
      areaTop = s.ScaleMapSegment - 1u;
    }
    EXPECT_EQ(s.BandBuffer.segment + BandParagraphs + 1u, areaTop);

    call("CloseGraphics");
    EXPECT_EQ(arena(), initial);
  }
}

struct MapSizeCase {
  uint16_t maxScale;
  int paragraphs;  // 0: no ScaleMap block
};

class ScaleMapBlock : public Lifecycle, public ::testing::WithParamInterface<MapSizeCase> {};

TEST_P(ScaleMapBlock, IsSizedForTheMaximumScaleAndHoldsTheIdentity) {
  const MapSizeCase& c = GetParam();
  auto usedBlocks = [&] {
    auto b = dos().blocks();
    return std::count_if(b.begin(), b.end(), [](const Dos::Block& x) { return !x.free(); });
  };
  const auto usedBefore = usedBlocks();
  OpenResult o = openWith("AllocateResources", c.maxScale);
  EXPECT_EQ(o.ax, 0);
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.band, UntouchedBand);
  driver::DriverState s = state();
  EXPECT_EQ(s.ScaleMapBuiltFor, NoMap);
  EXPECT_EQ(blockSize(s.BandBuffer.segment), BandParagraphs);
  if (c.paragraphs == 0) {
    EXPECT_EQ(s.ScaleMapSegment, 0);
    EXPECT_EQ(usedBlocks(), usedBefore + 1);  // the band buffer alone
    return;
  }
  ASSERT_NE(s.ScaleMapSegment, 0);
  EXPECT_EQ(blockSize(s.ScaleMapSegment), c.paragraphs);
  // Word i holds i, as far as the map's segment reaches.
  uint32_t words = std::min<uint32_t>(static_cast<uint32_t>(c.paragraphs) * 8u, 0x8000u);
  uint32_t wrong = 0;
  for (uint32_t i = 0; i < words; ++i)
    wrong += host.pc().read16(s.ScaleMapSegment, static_cast<uint16_t>(2 * i)) != static_cast<uint16_t>(i);
  EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(MaximumScales, ScaleMapBlock,
                         ::testing::Values(MapSizeCase{1, 0}, MapSizeCase{2, 321}, MapSizeCase{51, 8161},
                                           MapSizeCase{52, 4097}, MapSizeCase{100, 4097}, MapSizeCase{0, 4097},
                                           MapSizeCase{0xFFFF, 4097}),
                         [](const auto& info) { return "Scale" + std::to_string(info.param.maxScale); });

// ---------------------------------------------------------------------------
// The StatusByte.

constexpr int Ample = -1;      // memory as the host left it
constexpr int Destroyed = -2;  // a broken memory control block chain

struct StatusCase {
  const char* name;
  const char* entry;
  uint16_t maxScale;
  int freeParagraphs;  // Ample, Destroyed or the size of the largest free block
  uint8_t status;
  bool band;
  bool map;
};

// Room for a ScaleMap of 321 paragraphs; what it leaves is short of the
// band buffer's placement.
constexpr int MapThenNoBand = 321 + 1 + BandParagraphs + 1;

constexpr StatusCase StatusCases[] = {
    {"Allocated", "AllocateResources", 2, Ample, 0, true, true},
    {"Opened", "OpenGraphics", 2, Ample, 0, true, true},
    {"NoRoomForMap", "AllocateResources", 52, 2000, 8, false, false},
    // The band step of the open writes last and succeeds.
    {"NoRoomForMapOpenPlacesBand", "OpenGraphics", 52, 2000, 0, true, false},
    {"NoRoomForBand", "AllocateResources", 1, BandParagraphs + 1, 8, false, false},
    {"BandJustFits", "AllocateResources", 1, BandParagraphs + 3, 0, true, false},
    {"NoRoomForBandOpen", "OpenGraphics", 1, BandParagraphs + 1, 8, false, false},
    {"MapButNoBand", "AllocateResources", 2, MapThenNoBand, 8, false, true},
    {"MapButNoBandOpen", "OpenGraphics", 2, MapThenNoBand, 8, false, true},
    // The ScaleMap step writes its own 8; the band step passes on DOS's code.
    {"ArenaDestroyedMap", "AllocateResources", 2, Destroyed, 8, false, false},
    {"ArenaDestroyedBand", "AllocateResources", 1, Destroyed, 7, false, false},
    {"ArenaDestroyedOpen", "OpenGraphics", 2, Destroyed, 7, false, false},
};

class StatusByte : public Lifecycle, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusByte, TellsWhichBlockCouldNotBePlaced) {
  const StatusCase& c = GetParam();
  const bool opens = std::string_view(c.entry) == "OpenGraphics";
  adapter().fill(Prefill);
  if (c.freeParagraphs == Destroyed) destroyArena();
  if (c.freeParagraphs >= 0) leaveFree(static_cast<uint16_t>(c.freeParagraphs));
  const Arena before = arena();

  OpenResult o = openWith(c.entry, c.maxScale);

  EXPECT_EQ(o.ax, 0);
  EXPECT_EQ(o.status, c.status);
  driver::DriverState s = state();
  EXPECT_EQ(s.ScaleMapSegment != 0, c.map);
  EXPECT_EQ(s.BandBuffer.segment != 0, c.band);
  EXPECT_EQ(s.BandBufferUpperHalf.segment, s.BandBuffer.segment);
  host::CallResult got = call("GetBandBuffer");
  EXPECT_EQ(got.dx, s.BandBuffer.segment);
  EXPECT_EQ(got.ax, 0);
  if (c.band) {
    EXPECT_EQ(o.band, s.BandBuffer.segment);
  } else {
    EXPECT_EQ(o.band, UntouchedBand);
    // A failed placement gives its spacer back.
    if (!c.map && c.freeParagraphs != Destroyed) {
      EXPECT_EQ(arena(), before);
    }
  }
  if (opens) {
    // The mode is switched whatever the memory; the screen is cleared only
    // with a band buffer.
    EXPECT_EQ(s.GraphicsModeEntered, 0xFF);
    EXPECT_EQ(host.pc().bios().mode(), 0x39);
    EXPECT_EQ(cellsOtherThan(c.band ? 0 : Prefill, 0, ScreenCells), 0u);
  } else {
    EXPECT_EQ(s.GraphicsModeEntered, 0);
    EXPECT_EQ(host.pc().bios().mode(), 3);
    EXPECT_EQ(cellsOtherThan(Prefill, 0, VideoCells), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusByte, ::testing::ValuesIn(StatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The screen clear and a second open.

TEST_F(Lifecycle, FirstOpenClearsTheVisibleScreenOnly) {
  adapter().fill(Prefill);
  ASSERT_EQ(openWith("OpenGraphics", 1).status, 0);
  EXPECT_EQ(cellsOtherThan(0, 0, ScreenCells), 0u);
  EXPECT_EQ(count(0), size_t{1280} * 1024);
  // The off-screen half of bank 2 holds saved areas; bank 3 is never shown.
  EXPECT_EQ(cellsOtherThan(Prefill, 2 * BankBytes + 0x8000, VideoCells), 0u);
  EXPECT_EQ(adapter().cell(2 * BankBytes + 0x8000), Prefill);
  EXPECT_EQ(adapter().cell(2 * BankBytes + 0xFFFF), Prefill);
  // Drawing goes on in write mode 0 with OR, from bank 0.
  EXPECT_EQ(adapter().mode(), 0);
  EXPECT_EQ(adapter().dataRotate(), platform::gc::FunctionOr);
  EXPECT_EQ(adapter().bankRegister(), 0);
}

struct RepeatCase {
  const char* name;
  const char* first;
  const char* second;
  bool secondEntersMode;  // sets the mode and clears the screen
};

class SecondCall : public Lifecycle, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(SecondCall, KeepsTheBlocksAndMakesNoDosCall) {
  const RepeatCase& c = GetParam();
  OpenResult first = openWith(c.first, 2);
  ASSERT_EQ(first.status, 0);
  const driver::DriverState s1 = state();
  adapter().setPixel(100, 100, 7);
  const uint32_t dosCalls = dos().callCount();
  const uint32_t modeSets = host.pc().bios().modeSets();

  // A larger maximum scale does not replace the ScaleMap block.
  OpenResult second = openWith(c.second, 52);

  EXPECT_EQ(second.ax, 0);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.band, first.band);
  EXPECT_EQ(dos().callCount(), dosCalls);
  driver::DriverState s2 = state();
  EXPECT_EQ(s2.ScaleMapSegment, s1.ScaleMapSegment);
  EXPECT_EQ(blockSize(s2.ScaleMapSegment), 321);
  EXPECT_EQ(s2.BandBuffer, s1.BandBuffer);
  EXPECT_EQ(host.pc().bios().modeSets() - modeSets, c.secondEntersMode ? 1u : 0u);
  EXPECT_EQ(pixel(100, 100), c.secondEntersMode ? 0 : 7);
}

INSTANTIATE_TEST_SUITE_P(Pairs, SecondCall,
                         ::testing::Values(RepeatCase{"AllocateAllocate", "AllocateResources", "AllocateResources",
                                                      false},
                                           RepeatCase{"OpenOpen", "OpenGraphics", "OpenGraphics", false},
                                           RepeatCase{"OpenAllocate", "OpenGraphics", "AllocateResources", false},
                                           RepeatCase{"AllocateOpen", "AllocateResources", "OpenGraphics", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Closing and releasing.

TEST_F(Lifecycle, CloseRestoresTheSavedModeAndPage) {
  setBiosMode(7);
  setBiosPage(2);
  setBiosCursor(2, 5, 7);
  const Arena initial = arena();
  ASSERT_EQ(openWith("OpenGraphics", 2).status, 0);
  EXPECT_EQ(state().SavedVideoMode, 7);
  EXPECT_EQ(state().SavedVideoPage, 2);
  const uint32_t biosCalls = host.pc().bios().callCount();

  call("CloseGraphics");

  platform::VideoBios& bios = host.pc().bios();
  EXPECT_EQ(bios.mode(), 7);
  EXPECT_EQ(bios.page(), 2);
  EXPECT_EQ(bios.cursor(2), (platform::VideoBios::Cursor{0, 0}));
  EXPECT_EQ(bios.callCount() - biosCalls, 3u);  // mode, page, cursor
  EXPECT_EQ(arena(), initial);
  driver::DriverState s = state();
  EXPECT_EQ(s.GraphicsModeEntered, 0);
  EXPECT_EQ(s.ScaleMapSegment, 0);
  EXPECT_EQ(s.ScaleMapBuiltFor, NoMap);
  EXPECT_EQ(s.BandBuffer, (FarPtr{0, 0}));
  EXPECT_EQ(s.BandBufferUpperHalf, (FarPtr{0x2000, 0}));
}

TEST_F(Lifecycle, CloseWithoutOpenOnlyFreesTheBlocks) {
  const Arena initial = arena();
  platform::VideoBios& bios = host.pc().bios();
  const uint32_t biosCalls = bios.callCount();
  const uint32_t dosCalls = dos().callCount();
  call("CloseGraphics");
  EXPECT_EQ(bios.callCount(), biosCalls);
  EXPECT_EQ(dos().callCount(), dosCalls);

  ASSERT_EQ(openWith("AllocateResources", 2).status, 0);
  call("CloseGraphics");
  EXPECT_EQ(bios.callCount(), biosCalls);
  EXPECT_EQ(bios.mode(), 3);
  EXPECT_EQ(arena(), initial);
  EXPECT_EQ(state().ScaleMapSegment, 0);
  EXPECT_EQ(state().BandBuffer.segment, 0);
}

TEST_F(Lifecycle, ReleaseKeepsTheModeAndForgetsTheScale) {
  const Arena initial = arena();
  ASSERT_EQ(openWith("OpenGraphics", 2).status, 0);
  call("SetScale", {2});
  const uint32_t biosCalls = host.pc().bios().callCount();

  call("ReleaseResources");

  EXPECT_EQ(host.pc().bios().callCount(), biosCalls);
  EXPECT_EQ(host.pc().bios().mode(), 0x39);
  EXPECT_EQ(arena(), initial);
  driver::DriverState s = state();
  EXPECT_EQ(s.GraphicsModeEntered, 0xFF);
  EXPECT_EQ(s.ScaleMapSegment, 0);
  EXPECT_EQ(s.ScaleMapBuiltFor, NoMap);
  EXPECT_EQ(s.ScaleDivisor, 1) << "no map is left to divide by";
  host::CallResult band = call("GetBandBuffer");
  EXPECT_EQ(band.dx, 0);
  EXPECT_EQ(band.ax, 0);

  // The close still gives the mode back, with nothing left to free.
  const uint32_t dosCalls = dos().callCount();
  call("CloseGraphics");
  EXPECT_EQ(host.pc().bios().mode(), 3);
  EXPECT_EQ(dos().callCount(), dosCalls);
}

TEST_F(Lifecycle, GetBandBufferFollowsTheBlock) {
  host::CallResult none = call("GetBandBuffer");
  EXPECT_EQ(none.dx, 0);
  EXPECT_EQ(none.ax, 0);

  OpenResult o = openWith("AllocateResources", 1);
  ASSERT_EQ(o.status, 0);
  host::CallResult held = call("GetBandBuffer");
  EXPECT_EQ(held.dx, o.band);
  EXPECT_EQ(held.ax, 0);
  EXPECT_EQ(state().BandBufferUpperHalf, (FarPtr{0x2000, o.band}));

  call("ReleaseResources");
  host::CallResult released = call("GetBandBuffer");
  EXPECT_EQ(released.dx, 0);
  EXPECT_EQ(released.ax, 0);
}

// ---------------------------------------------------------------------------
// The drawing state an open resets.

TEST_F(Lifecycle, OpenResetsTheDrawingStateButKeepsTheGeometry) {
  using driver::slot::PlaceCursor, driver::slot::SetCursorStyle, driver::slot::SetWorldWindow;
  ASSERT_EQ(openWith("OpenGraphics", 2).status, 0);
  call("SetColor", {3});
  call("PushState");
  call("PushState");
  call("MoveTo", {11, -12});
  call("SetClipWindow", {1, 2, 300, 400});
  call("SetOrigin", {7, 8});
  call("SetScale", {2});
  if (host::Host::built(SetWorldWindow)) call("SetWorldWindow", {-1, -5, -1, -6, 0, 500, 0, 600, 0, 10});
  if (host::Host::built(SetCursorStyle)) call("SetCursorStyle", {1});
  if (host::Host::built(PlaceCursor)) call("PlaceCursor", {1, 20, 20});
  call("SetColor", {99});  // refused: raises BadColorFlag
  call("SetHighlightMode");
  const driver::DriverState before = state();
  ASSERT_EQ(before.BadColorFlag, 1);
  ASSERT_NE(before.ColorMap, driver::DefaultColorMap);

  OpenResult o = openWith("OpenGraphics", 2);

  EXPECT_EQ(o.status, 0);
  driver::DriverState s = state();
  EXPECT_EQ(s.Color, 15);
  EXPECT_EQ(s.ScaleDivisor, 1);
  EXPECT_EQ(s.ScaleMapBuiltFor, NoMap);
  EXPECT_EQ(s.StateStackDepth, 0);
  EXPECT_EQ(s.CursorVisible, 0);
  EXPECT_EQ(s.CursorStyle, 0);
  EXPECT_EQ(s.BadColorFlag, 0);
  EXPECT_EQ(s.AlternateSymbolFlag, 0);
  EXPECT_EQ(s.DrawFunction, 0x10);  // OR
  EXPECT_EQ(s.ColorMap, driver::DefaultColorMap);
  EXPECT_EQ(s.CurrentPosition.x, before.CurrentPosition.x);
  EXPECT_EQ(s.CurrentPosition.y, before.CurrentPosition.y);
  EXPECT_EQ(std::tie(s.ClipWindow.xmin, s.ClipWindow.ymin, s.ClipWindow.xmax, s.ClipWindow.ymax),
            std::tie(before.ClipWindow.xmin, before.ClipWindow.ymin, before.ClipWindow.xmax, before.ClipWindow.ymax));
  EXPECT_EQ(s.Origin.x, before.Origin.x);
  EXPECT_EQ(s.Origin.y, before.Origin.y);
  EXPECT_EQ(std::tie(s.WorldWindow.xmin, s.WorldWindow.ymin, s.WorldWindow.xmax, s.WorldWindow.ymax,
                     s.WorldWindow.divisor, s.WorldWindow.half),
            std::tie(before.WorldWindow.xmin, before.WorldWindow.ymin, before.WorldWindow.xmax, before.WorldWindow.ymax,
                     before.WorldWindow.divisor, before.WorldWindow.half));
  EXPECT_EQ(call("GetColor").ax & 0xFF, 15);
  EXPECT_EQ(call("GetScale").ax, 1);
}

// A ScaleMap that cannot be placed ends AllocateResources early; the open still
// selects normal drawing and, in graphics mode already, reports 0.
TEST_F(Lifecycle, OpenSelectsNormalDrawingWhenTheScaleMapFails) {
  ASSERT_EQ(openWith("OpenGraphics", 1).status, 0);
  call("SetHighlightMode");
  leaveFree(100);
  OpenResult o = openWith("OpenGraphics", 2);
  EXPECT_EQ(o.status, 0);
  driver::DriverState s = state();
  EXPECT_EQ(s.ScaleMapSegment, 0);
  EXPECT_EQ(s.DrawFunction, 0x10);  // OR
  EXPECT_EQ(s.ColorMap, driver::DefaultColorMap);
}

TEST_F(Lifecycle, OpenSetsTheColourByteButNotThePlanes) {
  openFullScreen();
  call("SetColor", {3});
  openWith("OpenGraphics", 1);
  EXPECT_EQ(state().Color, 15);
  EXPECT_EQ(state().PlaneMask, driver::PlaneTable[3]);
  // So drawing goes on in the planes of the colour chosen before.
  call("Line", {10, 10, 20, 10});
  EXPECT_EQ(pixel(15, 10), 3);
}

TEST_F(Lifecycle, WholeCycleRepeats) {
  const Arena initial = arena();
  platform::VideoBios& bios = host.pc().bios();
  uint16_t firstBand = 0;
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    adapter().setPixel(5, 5, 9);
    const uint32_t modeSets = bios.modeSets();
    OpenResult o = openWith("OpenGraphics", 2);
    EXPECT_EQ(o.status, 0);
    if (cycle == 0) firstBand = o.band;
    EXPECT_EQ(o.band, firstBand);
    EXPECT_EQ(bios.mode(), 0x39);
    EXPECT_EQ(pixel(5, 5), 0);
    EXPECT_EQ(bios.modeSets() - modeSets, 1u);
    call("SetClipWindow", {0, 0, 1279, 1023});
    call("SetOrigin", {0, 0});
    call("SetScale", {2});
    call("Line", {0, 20, 100, 20});
    EXPECT_EQ(pixel(25, 10), 15);  // (50, 20) at scale 2
    call("CloseGraphics");
    EXPECT_EQ(bios.modeSets() - modeSets, 2u);
    EXPECT_EQ(bios.mode(), 3);
    EXPECT_EQ(arena(), initial);
  }
}

}  // namespace
}  // namespace sis::test
