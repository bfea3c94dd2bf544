// Bitmap text: the glyph raster on both paths, the overline, the whole-string
// window test and the per-character skip and stop, the 8-bit switch, the
// zero-terminated entries' limit and ShowDriverInfo.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver/data/bitmap_font.h"
#include "driver/driver.h"
#include "driver/frame/image_layout.h"
#include "driver_fixture.h"
#include "platform/adapter.h"

namespace sis::test {
namespace {

using Pixels = std::set<std::pair<int, int>>;
using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The pixels of font glyph `index` (code - 0x20) with its cell's bottom-left
// corner at (px, py), read straight from the table.
void AddGlyph(Pixels& p, int index, int px, int py) {
  // The table stores the bottom row first, so row 0 lands on py and row 7 on py - 7.
  for (int row = 0; row < 8; ++row) {
    uint8_t bits = driver::BitmapFont[static_cast<size_t>(index * 8 + row)];
    // Bit 7 is the leftmost pixel: 0x82 lights columns 0 and 6.
    for (int col = 0; col < 8; ++col)
      if (bits & (0x80 >> col)) p.insert({px + col, py - row});
  }
}

// `row` is a screen row, not an offset from the cell; the bar spans the full eight columns, so
// bars of neighbouring cells join.
void AddBar(Pixels& p, int px, int row) {
  for (int col = 0; col < 8; ++col) p.insert({px + col, row});
}

// What one character cell shows: DrawGlyph's rule, or DrawGlyphExtended's.
void AddCell(Pixels& p, uint8_t code, int px, int py, bool extended) {
  // In 8-bit mode the code indexes the font directly and bit 7 adds no bar; codes below 0x20 have
  // no entry in the table and must not reach AddGlyph.
  if (extended) {
    if (code >= 0x20) AddGlyph(p, code - 0x20, px, py);
    return;
  }
  // Bit 7 is stripped before the range test, so 0x80 to 0x9F fall below 0x20 and return before the
  // bar is considered. 0xA0 becomes the space, whose glyph is empty, and shows the bar alone.
  int g = (code & 0x7F) - 0x20;
  if (g < 0) return;
  AddGlyph(p, g, px, py);
  if (code & 0x80) {
    // The bar's height depends on alignment: with py 40 it lies on row 30 at px 16 and on row 31
    // at px 19. A row above the screen is dropped.
    int row = py - (px % 8 == 0 ? 10 : 9);
    if (row >= 0) AddBar(p, px, row);
  }
}

// Expected pixels of the characters from `first` on, at most `count` of them, each at its own
// place in the string, so skipped cells still take up their eight columns.
Pixels Cells(const Bytes& codes, int px, int py, bool extended = false, size_t first = 0, size_t count = SIZE_MAX) {
  Pixels p;
  // Comparing i - first with count, rather than i with first + count, keeps the default SIZE_MAX
  // from wrapping when first is not 0.
  for (size_t i = first; i < codes.size() && i - first < count; ++i)
    AddCell(p, codes[i], px + 8 * static_cast<int>(i), py, extended);
  return p;
}

class BitmapTextTest : public DriverTest {
 protected:
  // Puts the string into emulated memory behind a single length byte, so `codes` may hold at most
  // 255 characters; a longer one would have its length truncated.
  FarPtr counted(const Bytes& codes) {
    Bytes b{static_cast<uint8_t>(codes.size())};
    b.insert(b.end(), codes.begin(), codes.end());
    FarPtr p = host.alloc(static_cast<uint32_t>(b.size()));
    host.write(p, b);
    return p;
  }
  // Takes the codes by value because the terminator is appended to them; the caller's bytes stay
  // as they were.
  FarPtr zeroTerminated(Bytes codes) {
    codes.push_back(0);
    FarPtr p = host.alloc(static_cast<uint32_t>(codes.size()));
    host.write(p, codes);
    return p;
  }
  void countedAt(const Bytes& codes, int x, int y) {
    FarPtr s = counted(codes);
    call("CountedTextAt", {s.segment, s.offset, x, y});
  }
  // At scale 1 the window's (xmin, ymin) corner appears at screen pixel (ox, oy), so a logical x
  // shows at x - xmin + ox.
  void window(int xmin, int ymin, int xmax, int ymax, int ox = 0, int oy = 0) {
    call("SetClipWindow", {xmin, ymin, xmax, ymax});
    call("SetOrigin", {ox, oy});
  }
  void clear() { host.pc().adapter().fill(0); }

  // The TextBuffer as it lies in the driver's data segment.
  FarPtr textBuffer() {
    // The first byte of this buffer is the character count and the text follows at offset 1, as
    // the limit test reads it.
    return FarPtr{static_cast<uint16_t>(driver::layout::StateOffset + offsetof(driver::DriverState, text.TextBuffer)),
                  host.dataSegment()};
  }

  // True when no bit is set anywhere in video memory, the off-screen part and
  // bank 3 included, but at the given pixels.
  bool videoMemoryHoldsOnly(const Pixels& pixels) {
    // This looks for stray bits and does not require the given pixels to be lit, so callers
    // compare lit() as well where they expect text.
    const auto& a = host.pc().adapter();
    for (uint32_t addr = 0; addr < platform::Adapter::PlaneBytes; ++addr) {
      uint32_t cell = a.cell(addr);
      if (cell == 0) continue;
      // A row takes 160 bytes for 1280 pixels, so 1024 rows end at 160 * 1024; a bit set beyond
      // that has no screen position and fails at once.
      if (addr >= 160u * 1024u) return false;
      int y = static_cast<int>(addr / 160u), x0 = static_cast<int>(addr % 160u) * 8;
      // A cell holds one byte for each of the four planes. The mask picks the same pixel in all
      // four, and bit 0 here is the leftmost one, mask 0x80808080.
      for (int bit = 0; bit < 8; ++bit)
        if ((cell & (0x01010101u << (7 - bit))) != 0 && pixels.count({x0 + bit, y}) == 0) return false;
    }
    return true;
  }
};

TEST_F(BitmapTextTest, GlyphsAreDrawnBitForBitOnBothPathsAndAcrossBanks) {
  openFullScreen();
  struct Case {
    const char* what;
    int x, y;
  };
  // The bank cases follow from 64 KB banks and 160-byte rows: 65536 = 409 * 160 + 96, so the first
  // border falls inside row 409 at x 96 * 8 = 768, and 131072 = 819 * 160 + 32 puts the second in
  // row 819 at x 256. Each cell covers rows y - 7 to y, so y 412 spans rows 405 to 412.
  const Case cases[] = {
      {"byte-aligned", 16, 20},
      {"three pixels into a byte", 19, 20},
      {"one pixel into a byte", 1, 100},
      {"seven pixels into a byte", 1231, 1023},
      {"rows 409 and 410, aligned", 0, 412},
      {"rows 409 and 410, across x 768", 764, 413},
      {"row 819, across x 256", 252, 822},
      {"rows 819 and 820, aligned", 256, 823},
  };
  // The g, the underscore and the comma light the cell's bottom row, which capitals and digits
  // leave empty.
  const Bytes codes = Text("Ag0_,");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    countedAt(codes, c.x, c.y);
    EXPECT_EQ(lit(), Cells(codes, c.x, c.y));
  }
}

TEST_F(BitmapTextTest, TheSampleCapitalAIsDrawnAsItsRowsSay) {
  // The expected pixels are written out by hand instead of taken from the font table, so a
  // mirrored or upside-down reading shared by AddGlyph and the driver would still show up.
  openFullScreen();
  countedAt(Text("A"), 16, 20);
  // From the top row down: ..###... .#...#.. #.....#. #.....#. #######. #.....#. #.....#. ........
  Pixels a = {{18, 13}, {19, 13}, {20, 13}, {17, 14}, {21, 14}, {16, 15}, {22, 15},
              {16, 16}, {22, 16}, {16, 18}, {22, 18}, {16, 19}, {22, 19}};
  // The crossbar 0xFE is byte 3 of the glyph, counted from the bottom: row 20 - 3 = 17.
  for (int x = 16; x <= 22; ++x) a.insert({x, 17});
  EXPECT_EQ(lit(), a);
}

TEST_F(BitmapTextTest, TextIsTransparentInTheCurrentColourAndXorUndoesIt) {
  openFullScreen();
  host.pc().adapter().fill(0x00000000FFu);  // every pixel 1
  call("SetColor", {4});
  countedAt(Text("Hi!"), 19, 40);
  Pixels glyphs = Cells(Text("Hi!"), 19, 40);
  // Colour 4 over a background of 1 reads back as 5, so the background's plane survives under the
  // strokes. The equal count shows that no pixel outside the glyphs changed to 5.
  EXPECT_EQ(count(5), glyphs.size());
  for (auto [x, y] : glyphs) ASSERT_EQ(pixel(x, y), 5);

  call("SetXorMode");
  call("SetColor", {15});
  std::vector<uint8_t> before;
  host.pc().adapter().screen(before);
  // One aligned and one unaligned x, so both drawing paths have to undo themselves; the overlined
  // 0xC1 puts the bar under the same test.
  for (int x : {16, 19}) {
    countedAt(Text("Xor \xC1"), x, 60);
    // 1 xor 15 is 14. Without this check a call that drew nothing would also leave the screen
    // equal to `before`.
    EXPECT_GT(count(14), 0u);
    countedAt(Text("Xor \xC1"), x, 60);
    std::vector<uint8_t> after;
    host.pc().adapter().screen(after);
    EXPECT_TRUE(after == before) << "x = " << x;
  }
}

TEST_F(BitmapTextTest, CodesWithBit7AreOverlinedOnRowNineOrTenAbove) {
  openFullScreen();
  // barRow is given as a number instead of being computed by AddCell's rule. The case at x 765
  // puts the bar on row 409 across x 768, so the bar itself straddles a bank border.
  struct Case {
    int x, y;
    int barRow;
  };
  // The bar keeps one clear row above an unaligned cell and two above an aligned one.
  for (const Case& c : {Case{16, 40, 30}, Case{19, 40, 31}, Case{1264, 1023, 1013}, Case{765, 418, 409}}) {
    SCOPED_TRACE(testing::Message() << "x " << c.x);
    clear();
    countedAt(Bytes{0xC1}, c.x, c.y);
    Pixels want = Cells(Text("A"), c.x, c.y);
    AddBar(want, c.x, c.barRow);
    EXPECT_EQ(lit(), want);
  }
  clear();
  // The five codes before 0xDB show that undrawn characters still advance: 0xDB, which is 0x5B
  // with bit 7 set, lands in the sixth cell at x 19 + 5 * 8 = 59.
  countedAt(Bytes{0xA0, 0x80, 0x9F, 0x00, 0x1F, 0xDB}, 19, 40);
  Pixels want;
  AddBar(want, 19, 31);  // 0xA0: the bar alone
  AddGlyph(want, 0x5B - 0x20, 19 + 5 * 8, 40);
  AddBar(want, 19 + 5 * 8, 31);
  EXPECT_EQ(lit(), want) << "codes 0x80 to 0x9F and below 0x20 draw nothing, not even a bar";
}

TEST_F(BitmapTextTest, SetColor255SwitchesTheNextTextCallToEightBitCodes) {
  openFullScreen();
  // These codes tell the two modes apart: 0xC1 is an overlined A in 7-bit mode and a box-drawing
  // glyph in 8-bit mode, 0x80 draws only in 8-bit mode, and 0x10 draws in neither.
  const Bytes codes = {0xC1, 0x80, 0xB1, 0x41, 0x10, 0xFF};
  call("SetColor", {255});
  countedAt(codes, 19, 40);
  EXPECT_EQ(lit(), Cells(codes, 19, 40, true));
  EXPECT_EQ(state().BadColorFlag, 0);
  EXPECT_EQ(state().Color, 15) << "the rejected colour left the colour alone";

  // The same string without another SetColor has to come out in 7-bit form, which shows that the
  // switch lasts for one call.
  clear();
  countedAt(codes, 19, 40);
  EXPECT_EQ(lit(), Cells(codes, 19, 40, false));

  // The flag is spent by any call that reaches the counted body, drawn or not.
  struct Spend {
    const char* what;
    Bytes codes;
    int x, y;
  };
  for (const Spend& s : {Spend{"empty string", {}, 10, 10}, Spend{"rejected by the window", Text("A"), 10, 3},
                         Spend{"right of the window", Text("A"), 1300, 40}}) {
    SCOPED_TRACE(s.what);
    // The flag is set anew for each case. At y 3 the cell's top would be row -4, above the window,
    // and x 1300 lies past xmax 1279.
    call("SetColor", {255});
    countedAt(s.codes, s.x, s.y);
    EXPECT_EQ(state().BadColorFlag, 0);
  }
}

TEST_F(BitmapTextTest, TheWholeStringMustFitVerticallyAndCellsOutsideXAreSkippedOrStop) {
  openFullScreen();
  const Bytes abc = Text("ABCDEFGH");
  struct Case {
    const char* what;
    int xmin, ymin, xmax, ymax;
    int x, y;
    size_t first, count;  // the characters drawn, in their own places
  };
  // The string is drawn when y - 7 >= ymin and y <= ymax. A cell starting at cx is skipped while
  // cx < xmin, and the string stops at the first cell with cx + 8 > xmax. With xmin 120 the cells
  // at 100, 108 and 116 are skipped and 124 is the first drawn; with xmax 132 the cell at 124 just
  // passes, with 131 it does not. At x 1264 the second cell would need 1280, so one remains.
  const Case cases[] = {
      {"inside", 0, 0, 1279, 1023, 100, 100, 0, 8},
      {"y - 7 on ymin", 0, 93, 1279, 1023, 100, 100, 0, 8},
      {"y - 7 one above ymin", 0, 94, 1279, 1023, 100, 100, 0, 0},
      {"y on ymax", 0, 0, 1279, 100, 100, 100, 0, 8},
      {"y one below ymax", 0, 0, 1279, 99, 100, 100, 0, 0},
      {"first cells left of xmin are skipped", 120, 0, 1279, 1023, 100, 100, 3, 5},
      {"a cell starting one left of xmin is skipped", 101, 0, 1279, 1023, 100, 100, 1, 7},
      {"the string ends left of xmin", 165, 0, 1279, 1023, 100, 100, 0, 0},
      {"the string ends on xmin", 164, 0, 1279, 1023, 100, 100, 0, 0},
      {"only the last cell starts inside", 156, 0, 1279, 1023, 100, 100, 7, 1},
      {"a cell ending on xmax is not drawn", 0, 0, 131, 1023, 100, 100, 0, 3},
      {"cx + 8 on xmax is drawn", 0, 0, 132, 1023, 100, 100, 0, 4},
      {"x on xmax", 0, 0, 100, 1023, 100, 100, 0, 0},
      {"x right of xmax", 0, 0, 99, 1023, 100, 100, 0, 0},
      {"the right screen edge", 0, 0, 1279, 1023, 1264, 100, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    window(c.xmin, c.ymin, c.xmax, c.ymax, c.xmin, c.ymin);  // logical = pixel
    countedAt(abc, c.x, c.y);
    EXPECT_EQ(lit(), Cells(abc, c.x, c.y, false, c.first, c.count));
  }
}

TEST_F(BitmapTextTest, TextIsMappedThroughTheWindowAndOriginAndLeavesThePositionAtItsStart) {
  openFullScreen();
  window(-50, 200, 400, 500, 300, 10);
  FarPtr s = counted(Text("Hello"));
  // x maps to -40 + 50 + 300 = 310 and y to 260 - 200 + 10 = 70. The position afterwards is the
  // call's own start point in logical units, not the end of the text.
  call("CountedTextAt", {s.segment, s.offset, -40, 260});
  EXPECT_EQ(lit(), Cells(Text("Hello"), -40 + 50 + 300, 260 - 200 + 10));
  EXPECT_EQ(state().CurrentPosition.x, -40);
  EXPECT_EQ(state().CurrentPosition.y, 260);
}

TEST_F(BitmapTextTest, EveryEntrySetsOrMovesThePositionAndDrawsNothingAtScale2) {
  open(2);
  // Twice the screen's size, so that at scale 2 the window is not what keeps the text from being
  // drawn.
  window(0, 0, 2559, 2047);
  FarPtr c = counted(Text("AB")), z = zeroTerminated(Text("AB"));
  struct Case {
    const char* entry;
    bool zero;
    int x, y;    // the arguments
    int px, py;  // the position afterwards, from (100, 100)
  };
  const Case cases[] = {
      {"TextAt", true, 40, 50, 40, 50},
      {"TextRel", true, 40, -50, 140, 50},
      {"CountedTextAt", false, 40, 50, 40, 50},
      {"CountedTextRel", false, -40, 50, 60, 150},
  };
  for (int scale : {1, 2}) {
    call("SetScale", {scale});
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.entry << " at scale " << scale);
      clear();
      call("MoveTo", {100, 100});
      // Setting the one-shot flag before every call makes it a probe: whether it is still set
      // afterwards tells how far the entry got.
      call("SetColor", {255});
      // The zero-terminated entries take the limit as an extra first argument; 10 is more than the
      // two characters need.
      if (k.zero)
        call(k.entry, {10, z.segment, z.offset, k.x, k.y});
      else
        call(k.entry, {c.segment, c.offset, k.x, k.y});
      EXPECT_EQ(state().CurrentPosition.x, k.px);
      EXPECT_EQ(state().CurrentPosition.y, k.py);
      EXPECT_EQ(lit().empty(), scale == 2);
      // TextAt and TextRel at another scale stop before the counted body and
      // leave the one-shot flag set.
      EXPECT_EQ(state().BadColorFlag, scale == 2 && k.zero ? 1 : 0);
    }
  }
}

TEST_F(BitmapTextTest, TheLimitCapsTheCharactersTakenFromAZeroTerminatedString) {
  openFullScreen();
  // Longer than a count byte can express, so the cap of 255 takes effect before the terminator is
  // reached.
  Bytes long300(300, 'W');
  FarPtr abc = zeroTerminated(Text("ABCDEFG")), w = zeroTerminated(long300);
  struct Case {
    int limit;
    FarPtr string;
    size_t taken;
  };
  // The limit is the index of the last character allowed, so limit + 1 characters are taken,
  // bounded by the string's length and by 255: limit 3 gives 4, limit 9 gives all 7 of the short
  // string. Negative limits take none.
  const Case cases[] = {
      {3, abc, 4},   {0, abc, 1},     {6, abc, 7},  {9, abc, 7},  {254, w, 255},
      {300, w, 255}, {32767, w, 255}, {-1, abc, 0}, {-2, abc, 0}, {-32768, abc, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit);
    clear();
    call("SetColor", {255});
    call("TextAt", {c.limit, c.string.segment, c.string.offset, 8, 100});
    FarPtr buffer = textBuffer();
    // The count byte is checked even when nothing is taken, when it must read 0.
    EXPECT_EQ(host.read8(buffer), c.taken);
    Bytes source = c.string == abc ? Text("ABCDEFG") : long300;
    Bytes taken(source.begin(), source.begin() + static_cast<ptrdiff_t>(c.taken));
    for (size_t i = 0; i < c.taken; ++i)
      ASSERT_EQ(host.read8(FarPtr{static_cast<uint16_t>(buffer.offset + 1 + i), buffer.segment}), source[i]);
    // At most 158 cells fit left of xmax 1279 from x = 8.
    EXPECT_EQ(lit(), Cells(taken, 8, 100, false, 0, 158));
    EXPECT_EQ(state().BadColorFlag, 0);
  }
}

TEST_F(BitmapTextTest, ShowDriverInfoWritesBothTextsOnRows21To28AtAnyScaleOrWindow) {
  open(3);
  // The window and origin lie far from the top-left corner and the scale is not 1, a setting in
  // which the ordinary text entries draw nothing.
  window(500, 500, 600, 600, 700, 700);
  call("SetScale", {3});
  call("SetColor", {9});
  call("ShowDriverInfo");
  Bytes text = Text("SiS 20X 1280x1024 16 color   X4.21a   26-JUL-93");
  // 47 cells of eight columns end at x 47 * 8 - 1 = 375, the bound checked below.
  ASSERT_EQ(text.size(), 47u);
  Pixels want = Cells(text, 0, 28);
  EXPECT_EQ(lit(), want);
  EXPECT_EQ(count(9), want.size());
  int right = 0, top = 1023, bottom = 0;
  for (auto [x, y] : want) right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  EXPECT_LE(right, 375);
  EXPECT_GE(top, 21);
  EXPECT_LE(bottom, 28);
}

// Outside the contract: a bar that would lie above row 0 is left out, and
// strings near the ends of the 16-bit range are judged by where they really lie.
TEST_F(BitmapTextTest, BarsAboveTheScreenAndWrappedCoordinatesDrawNothingStray) {
  openFullScreen();
  struct Case {
    int x, y;
    bool bar;
  };
  // The cases sit on either side of row 0: at x 19 the bar is 9 above, so y 9 gives row 0 and y 8
  // gives -1; at x 16 it is 10 above, so y 10 is the first to show it. The glyph is drawn in all
  // of them, since y 7 already puts its top on row 0.
  for (const Case& c : {Case{16, 7, false}, Case{19, 7, false}, Case{16, 9, false}, Case{19, 8, false},
                        Case{19, 9, true}, Case{16, 10, true}}) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    clear();
    countedAt(Bytes{0xC1}, c.x, c.y);
    Pixels want = Cells(Text("A"), c.x, c.y);
    if (c.bar) AddBar(want, c.x, c.y - (c.x % 8 == 0 ? 10 : 9));
    EXPECT_TRUE(videoMemoryHoldsOnly(want));
    EXPECT_EQ(lit(), want);
  }

  // A window at the top of the x range: cells stop where the exact column
  // would pass xmax, rather than wrapping round to negative columns.
  clear();
  // Eight cells end at 32700 + 64 = 32764, within xmax; the ninth would need 32772, which as a
  // 16-bit value is negative and would seem to pass the test.
  window(31488, 0, 32767, 1023);
  countedAt(Text("0123456789"), 32700, 100);
  EXPECT_EQ(lit(), Cells(Text("01234567"), 32700 - 31488, 100));
  // Given lit() itself, this adds a check of the memory beyond the visible rows.
  EXPECT_TRUE(videoMemoryHoldsOnly(lit()));

  // y - 7 below -32768 is above any window, not a large positive row.
  clear();
  window(0, 0, 1279, 1023);
  // y - 7 is -32773, which wraps to 32763 in 16 bits and would pass as below ymin 0 on the screen.
  // In the second window y itself is inside, and the exact -32772 still lies above ymin -32768.
  countedAt(Text("AB"), 10, -32766);
  window(-32768, -32768, -31489, -31745);
  countedAt(Text("AB"), -32000, -32765);
  EXPECT_TRUE(videoMemoryHoldsOnly({}));
}

}  // namespace
}  // namespace sis::test
