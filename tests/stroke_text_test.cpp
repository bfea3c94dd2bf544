// Stroke text through its four entries: glyph walking and sizes, the overline,
// the escapes and their one-shot flags, vertical stacking, the hand-off to
// bitmap text, and the zero-terminated entries. Each drawing is compared with a
// reference drawn step by step through the MoveTo, MoveRel and LineRel entries.
#include "driver/text/stroke_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver/data/stroke_font.h"
#include "driver/frame/image_layout.h"
#include "driver_fixture.h"

namespace sis::test {
namespace {

using Pixels = std::set<std::pair<int, int>>;
namespace sf = driver::stroke_font;

constexpr unsigned Alternate(unsigned n) { return sf::AlternateBase + n; }

class StrokeTextTest : public DriverTest {
 protected:
  void SetUp() override { openFullScreen(); }

  // Scale 2 over a window twice the screen, so logical values map to half.
  void openAtScale2() {
    open(2);
    call("SetClipWindow", {0, 0, 2559, 2047});
    call("SetOrigin", {0, 0});
    call("SetScale", {2});
  }

  FarPtr counted(const std::string& chars) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(chars.size())};
    bytes.insert(bytes.end(), chars.begin(), chars.end());
    return store(bytes);
  }
  FarPtr zeroTerminated(const std::string& chars) {
    std::vector<uint8_t> bytes(chars.begin(), chars.end());
    bytes.push_back(0);
    return store(bytes);
  }
  FarPtr store(const std::vector<uint8_t>& bytes) {
    FarPtr p = host.alloc(static_cast<uint32_t>(bytes.size()));
    host.write(p, bytes);
    return p;
  }

  void countedAt(const std::string& chars, int x, int y, int size) {
    FarPtr s = counted(chars);
    call("CountedStrokeTextAt", {s.segment, s.offset, x, y, size});
  }
  void escape(uint8_t code) {
    FarPtr s = store({0, code});
    call("CountedStrokeTextAt", {s.segment, s.offset, 0, 0, 1});
  }

  // The pixels one drawing leaves on a cleared screen.
  Pixels drawn(const std::function<void()>& draw) {
    host.pc().adapter().fill(0);
    draw();
    return lit();
  }

  // Index entry e from origin (x, y), every step times m, through the entries.
  void referenceGlyph(unsigned e, int x, int y, int m, bool overline = false) {
    if (overline) {
      call("MoveTo", {x, y - 8 * m});
      call("LineRel", {8 * m, 0});
    }
    call("MoveTo", {x, y});
    const auto& t = driver::StrokeFontTable;
    for (size_t w = t[e] / 2u; t[w] != sf::EndWord; ++w)
      call(sf::IsPenDown(t[w]) ? "LineRel" : "MoveRel", {sf::StepDx(t[w]) * m, sf::StepDy(t[w]) * m});
  }

  driver::Point16 position() { return state().CurrentPosition; }
};

TEST_F(StrokeTextTest, SizeTwoDrawsTheGlyphTwiceAsLargeAndKeepsThePosition) {
  Pixels text = drawn([&] { countedAt("A", 100, 100, 2); });
  EXPECT_EQ(text, drawn([&] { referenceGlyph('A', 100, 100, 2); }));
  int xmin = 9999, xmax = -1, ymin = 9999, ymax = -1;
  for (auto [x, y] : text)
    xmin = std::min(xmin, x), xmax = std::max(xmax, x), ymin = std::min(ymin, y), ymax = std::max(ymax, y);
  EXPECT_EQ(xmin, 100);
  EXPECT_EQ(xmax, 108);  // 4 units wide at size 2
  EXPECT_EQ(ymin, 86);   // 7 units high
  EXPECT_EQ(ymax, 100);
  countedAt("A", 100, 100, 2);
  EXPECT_EQ(position().x, 100);
  EXPECT_EQ(position().y, 100);
}

TEST_F(StrokeTextTest, CharactersFollowEachOtherAndOverlinesMarkBitSeven) {
  // Each glyph ends at the next one's origin, 8 units on; the bar is 8m wide,
  // 8m above the origin; special symbols end where their steps leave the pen.
  EXPECT_EQ(drawn([&] { countedAt("g\xC1.", 40, 300, 3); }), drawn([&] {
              referenceGlyph('g', 40, 300, 3);
              referenceGlyph('A', 64, 300, 3, true);
              referenceGlyph('.', 88, 300, 3);
            }));
  EXPECT_EQ(drawn([&] { countedAt("\x13\x13", 40, 300, 2); }), drawn([&] {
              referenceGlyph(0x13, 40, 300, 2);
              referenceGlyph(0x13, 76, 300, 2);
            }));
}

TEST_F(StrokeTextTest, SizeOneAtScaleOneGoesToBitmapTextButForALoneSpecialCharacter) {
  const struct {
    std::string chars;
    bool bitmap;
  } cases[] = {
      {"AB", true}, {"A", true}, {"!", true}, {"\x05", false}, {"\x20", false}, {"\x05\x05", true}, {"\xC1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chars);
    Pixels text = drawn([&] { countedAt(c.chars, 200, 200, 1); });
    if (c.bitmap) {
      FarPtr s = counted(c.chars);
      EXPECT_EQ(text, drawn([&] { call("CountedTextAt", {s.segment, s.offset, 200, 200}); }));
    } else {
      EXPECT_EQ(text, drawn([&] { referenceGlyph(static_cast<uint8_t>(c.chars[0]), 200, 200, 1); }));
    }
  }
  EXPECT_FALSE(drawn([&] { countedAt("AB", 200, 200, 1); }).empty());
  EXPECT_FALSE(drawn([&] { countedAt("\x05", 200, 200, 1); }).empty());
}

TEST_F(StrokeTextTest, SizeOneAtScaleTwoIsStroked) {
  openAtScale2();
  EXPECT_EQ(drawn([&] { countedAt("AB", 400, 400, 1); }), drawn([&] {
              referenceGlyph('A', 400, 400, 1);
              referenceGlyph('B', 408, 400, 1);
            }));
  EXPECT_FALSE(lit().empty());
}

TEST_F(StrokeTextTest, TheHandOffClearsBothFlags) {
  escape(0xFE);
  escape(0xFF);
  FarPtr s = counted("\xC1\xC1");
  Pixels text = drawn([&] { call("CountedStrokeTextAt", {s.segment, s.offset, 64, 64, 1}); });
  EXPECT_EQ(state().BadColorFlag, 0);
  EXPECT_EQ(state().AlternateSymbolFlag, 0);
  // The bitmap text saw the 8-bit switch: no bars.
  escape(0xFE);
  EXPECT_EQ(text, drawn([&] { call("CountedTextAt", {s.segment, s.offset, 64, 64}); }));
  escape(0xFE);
  escape(0xFF);
  call("CountedStrokeTextRel", {s.segment, s.offset, 0, 0, 1});
  EXPECT_EQ(state().BadColorFlag, 0);
  EXPECT_EQ(state().AlternateSymbolFlag, 0);
}

TEST_F(StrokeTextTest, TheAlternateEscapeSwapsInTheLargerSymbolForOneCharacter) {
  escape(0xFF);
  EXPECT_EQ(state().AlternateSymbolFlag, 1);
  Pixels alternate = drawn([&] { countedAt(std::string(1, '\0'), 100, 100, 1); });
  EXPECT_EQ(state().AlternateSymbolFlag, 0);
  EXPECT_EQ(alternate, drawn([&] { referenceGlyph(Alternate(0), 100, 100, 1); }));
  EXPECT_EQ(alternate.rbegin()->first, 112);  // the wedge is 12 long ...
  EXPECT_EQ(alternate.begin()->first, 100);
  Pixels normal = drawn([&] { countedAt(std::string(1, '\0'), 100, 100, 1); });
  EXPECT_EQ(normal, drawn([&] { referenceGlyph(0x00, 100, 100, 1); }));
  EXPECT_EQ(normal.rbegin()->first, 108);  // ... and the normal one 8

  // Only the first character of the next text is looked at, and it clears
  // the flag even when it has no alternate.
  escape(0xFF);
  EXPECT_EQ(drawn([&] { countedAt(std::string("\0\0", 2), 100, 100, 2); }), drawn([&] {
              referenceGlyph(Alternate(0), 100, 100, 2);
              referenceGlyph(0x00, 100, 100, 2);
            }));
  escape(0xFF);
  EXPECT_EQ(drawn([&] { countedAt(std::string("A\0", 2), 100, 100, 2); }), drawn([&] {
              referenceGlyph('A', 100, 100, 2);
              referenceGlyph(0x00, 116, 100, 2);
            }));
  // Codes 0x80 to 0x9F reduce to a special symbol, so they reach its
  // alternate too, overlined.
  escape(0xFF);
  EXPECT_EQ(drawn([&] { countedAt("\x85", 100, 100, 2); }),
            drawn([&] { referenceGlyph(Alternate(5), 100, 100, 2, true); }));
}

TEST_F(StrokeTextTest, TheEightBitEscapeReachesTheUpperGlyphsWithoutBars) {
  escape(0xFE);
  EXPECT_EQ(state().BadColorFlag, 1);
  EXPECT_EQ(drawn([&] { countedAt("\xC1\x85", 100, 100, 2); }), drawn([&] {
              referenceGlyph(0xC1, 100, 100, 2);
              referenceGlyph(0x85, 116, 100, 2);
            }));
  EXPECT_EQ(state().BadColorFlag, 0);
  EXPECT_EQ(drawn([&] { countedAt("\xC1", 100, 100, 2); }), drawn([&] { referenceGlyph('A', 100, 100, 2, true); }));
  // With both flags, an 8-bit code of 32 or more has no alternate.
  escape(0xFE);
  escape(0xFF);
  EXPECT_EQ(drawn([&] { countedAt("\xC1", 100, 100, 2); }), drawn([&] { referenceGlyph(0xC1, 100, 100, 2); }));
}

TEST_F(StrokeTextTest, EscapesSetOrClearTheFlagsAndNothingElse) {
  const struct {
    uint8_t code;
    int alternateBefore, badBefore, alternateAfter, badAfter;
  } cases[] = {
      {0xFF, 0, 0, 1, 0}, {0xFF, 0, 1, 1, 1}, {0xFE, 0, 0, 0, 1}, {0xFE, 1, 0, 1, 1},
      {0x00, 1, 1, 0, 0}, {0x41, 1, 1, 0, 0}, {0xFD, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    escape(0x00);
    if (c.alternateBefore) escape(0xFF);
    if (c.badBefore) escape(0xFE);
    call("MoveTo", {7, 9});
    Pixels p = drawn([&] { escape(c.code); });
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(state().AlternateSymbolFlag, c.alternateAfter);
    EXPECT_EQ(state().BadColorFlag, c.badAfter);
    EXPECT_EQ(position().x, 7);
    EXPECT_EQ(position().y, 9);
  }
}

TEST_F(StrokeTextTest, NegativeSizesStackTheCharactersInAColumn) {
  EXPECT_EQ(drawn([&] { countedAt("AB", 100, 100, -1); }), drawn([&] {
              referenceGlyph('A', 100, 100, 1);
              referenceGlyph('B', 100, 110, 1);
            }));
  EXPECT_EQ(drawn([&] { countedAt("A\xC1g", 300, 100, -3); }), drawn([&] {
              referenceGlyph('A', 300, 100, 3);
              referenceGlyph('A', 300, 130, 3, true);
              referenceGlyph('g', 300, 160, 3);
            }));
  EXPECT_EQ(position().x, 300);
  EXPECT_EQ(position().y, 100);
}

TEST_F(StrokeTextTest, SizeZeroDrawsNothingButSetsThePositionAndClearsTheFlags) {
  escape(0xFF);
  escape(0xFE);
  EXPECT_TRUE(drawn([&] { countedAt("AB", 50, 60, 0); }).empty());
  EXPECT_EQ(position().x, 50);
  EXPECT_EQ(position().y, 60);
  EXPECT_EQ(state().AlternateSymbolFlag, 0);
  EXPECT_EQ(state().BadColorFlag, 0);
}

TEST_F(StrokeTextTest, RelativeEntryMovesThePositionFirst) {
  for (int size : {1, 3}) {
    SCOPED_TRACE(size);
    call("MoveTo", {10, 20});
    escape(0xFF);
    escape(0xFE);
    FarPtr empty = counted("");
    EXPECT_TRUE(drawn([&] { call("CountedStrokeTextRel", {empty.segment, empty.offset, 5, 7, size}); }).empty());
    EXPECT_EQ(position().x, 15);
    EXPECT_EQ(position().y, 27);
    EXPECT_EQ(state().AlternateSymbolFlag, 0);
    EXPECT_EQ(state().BadColorFlag, 0);
  }
  call("MoveTo", {100, 200});
  FarPtr s = counted("Hi");
  Pixels text = drawn([&] { call("CountedStrokeTextRel", {s.segment, s.offset, -20, 30, 2}); });
  EXPECT_EQ(position().x, 80);
  EXPECT_EQ(position().y, 230);
  EXPECT_EQ(text, drawn([&] {
              referenceGlyph('H', 80, 230, 2);
              referenceGlyph('i', 96, 230, 2);
            }));
  call("MoveTo", {100, 200});
  call("CountedStrokeTextRel", {s.segment, s.offset, -20, 30, 2});
  EXPECT_EQ(position().x, 80);
  EXPECT_EQ(position().y, 230);
}

TEST_F(StrokeTextTest, ZeroTerminatedEntriesTakeAtMostLimitPlusOneCharacters) {
  const struct {
    int limit;
    std::string drawnText;
  } cases[] = {{3, "ABCD"}, {9, "ABCDEFG"}, {0, "A"}, {32767, "ABCDEFG"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    FarPtr s = zeroTerminated("ABCDEFG");
    Pixels text = drawn([&] { call("StrokeTextAt", {c.limit, s.segment, s.offset, 30, 400, 2}); });
    EXPECT_EQ(text, drawn([&] { countedAt(c.drawnText, 30, 400, 2); }));
    call("MoveTo", {10, 380});
    EXPECT_EQ(drawn([&] { call("StrokeTextRel", {c.limit, s.segment, s.offset, 20, 20, 2}); }), text);
    EXPECT_EQ(position().x, 30);
    EXPECT_EQ(position().y, 400);
  }
  // Never more than 255, and the copy is what is drawn at size 1 too.
  FarPtr longText = zeroTerminated(std::string(300, 'x'));
  call("StrokeTextAt", {32767, longText.segment, longText.offset, 0, 500, 2});
  EXPECT_EQ(host.read8(FarPtr{
                static_cast<uint16_t>(driver::layout::StateOffset + offsetof(driver::DriverState, text.TextBuffer)),
                host.dataSegment()}),
            255);
}

TEST_F(StrokeTextTest, AnEmptyZeroTerminatedStringIsNoEscape) {
  // The TextBuffer keeps [01 FF] from the first call; an empty string then
  // leaves the stale 0xFF behind its count of 0.
  FarPtr lone = zeroTerminated("\xFF");
  call("StrokeTextAt", {5, lone.segment, lone.offset, 0, 0, 2});
  for (int limit : {5, -1, -2, -32768}) {
    SCOPED_TRACE(limit);
    FarPtr s = zeroTerminated(limit == 5 ? "" : "AB");
    escape(0xFE);
    EXPECT_TRUE(drawn([&] { call("StrokeTextAt", {limit, s.segment, s.offset, 70, 80, 2}); }).empty());
    EXPECT_EQ(state().AlternateSymbolFlag, 0);
    EXPECT_EQ(state().BadColorFlag, 0);
    EXPECT_EQ(position().x, 70);
    EXPECT_EQ(position().y, 80);
    escape(0xFF);
    call("StrokeTextRel", {limit, s.segment, s.offset, 1, 1, 2});
    EXPECT_EQ(state().AlternateSymbolFlag, 0);
    EXPECT_EQ(position().x, 71);
  }
}

TEST_F(StrokeTextTest, StrokesAreClippedByTheWindow) {
  call("SetClipWindow", {100, 50, 120, 200});
  call("SetOrigin", {100, 50});
  Pixels p = drawn([&] { countedAt("WW", 90, 120, 4); });
  ASSERT_FALSE(p.empty());
  for (auto [x, y] : p) EXPECT_TRUE(x >= 100 && x <= 120 && y >= 50 && y <= 200) << x << "," << y;
}

TEST_F(StrokeTextTest, UnderXorTheSameTextTwiceRestoresTheScreen) {
  call("SetXorMode", {});
  host.pc().adapter().fill(0);
  countedAt("\xC1g\x04", 60, 100, 3);
  EXPECT_FALSE(lit().empty());
  countedAt("\xC1g\x04", 60, 100, 3);
  EXPECT_TRUE(lit().empty());
  // Where one stroke of a glyph meets the next, the pixel is plotted twice.
  countedAt("L", 100, 200, 4);
  EXPECT_EQ(pixel(100, 200), 0);
  EXPECT_EQ(pixel(100, 199), 15);
  EXPECT_EQ(pixel(101, 200), 15);
}

TEST_F(StrokeTextTest, SizesBeyondSixteenBitsWrapAndStillReturnToTheStart) {
  // |-32768| is 32768 as 16 bits; every product wraps, every line is clipped.
  for (int size : {-32768, 32767, 16384, -4096}) {
    SCOPED_TRACE(size);
    escape(0xFF);
    countedAt("A\xC1W", 640, 512, size);
    EXPECT_EQ(position().x, 640);
    EXPECT_EQ(position().y, 512);
    EXPECT_EQ(state().AlternateSymbolFlag, 0);
  }
}

}  // namespace
}  // namespace sis::test
