// The packed StrokeFont against the rules of its format: the index, the
// encoding, the metrics, the shared empty glyph, the tabled glyphs; the packer's
// own rules; and the table as the driver image carries it.
#include "driver/data/stroke_font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "driver/frame/image_layout.h"
#include "driver_fixture.h"

namespace sis::test {
namespace {

using driver::StrokeFontBytes;
using driver::StrokeFontTable;
namespace sf = driver::stroke_font;

// One table word decoded. The defaulted equality lets whole glyphs be compared as vectors, pen
// state included.
struct Step {
  bool down;
  int dx, dy;
  friend bool operator==(const Step&, const Step&) = default;
};

// Writes steps in the notation ParseSteps reads, so a failed comparison prints a glyph that can be
// held against the tabled strings directly.
std::string Show(const std::vector<Step>& steps) {
  std::string s;
  for (const Step& t : steps) s += (t.down ? "D(" : "M(") + std::to_string(t.dx) + "," + std::to_string(t.dy) + ") ";
  return s;
}

// The words of index entry e up to (not including) its zero word.
std::vector<uint16_t> GlyphWords(const uint16_t* table, size_t size, unsigned e) {
  std::vector<uint16_t> out;
  // Index entries are byte offsets, so halving one gives the word to start at. The size bound
  // keeps a glyph without its zero word from running off the table; such a glyph comes back cut at
  // the table's end, with no error from here.
  for (size_t w = table[e] / 2u; w < size && table[w] != sf::EndWord; ++w) out.push_back(table[w]);
  return out;
}
std::vector<uint16_t> GlyphWords(unsigned e) { return GlyphWords(StrokeFontTable.data(), StrokeFontTable.size(), e); }

std::vector<Step> GlyphSteps(unsigned e) {
  std::vector<Step> out;
  for (uint16_t w : GlyphWords(e)) out.push_back({sf::IsPenDown(w), sf::StepDx(w), sf::StepDy(w)});
  return out;
}

// "D(8,0) M(-8,-3)" as steps, the way the system's tables write them.
std::vector<Step> ParseSteps(const std::string& text) {
  std::vector<Step> out;
  for (size_t i = 0; i < text.size();) {
    // Anything between steps, such as the separating spaces, is skipped. From a D or M on, the
    // form "(dx,dy)" is taken for granted, and std::stoi throws if a number is not there.
    if (text[i] != 'D' && text[i] != 'M') {
      ++i;
      continue;
    }
    Step s{text[i] == 'D', 0, 0};
    size_t comma = text.find(',', i), close = text.find(')', i);
    // The number starts two characters past the letter, after the bracket. In "D(8,0) M(-8,-3)"
    // the M is at 7 and its comma at 11, so dx is the 2 characters from 9, "-8"; the bracket
    // closes at 14, so dy is the 2 characters from 12, "-3".
    s.dx = std::stoi(text.substr(i + 2, comma - i - 2));
    s.dy = std::stoi(text.substr(comma + 1, close - comma - 1));
    out.push_back(s);
    i = close + 1;
  }
  return out;
}

TEST(StrokeFont, IndexDesignatesTerminatedGlyphsInsideTheTable) {
  for (unsigned e = 0; e < sf::IndexEntries; ++e) {
    SCOPED_TRACE(e);
    uint16_t at = StrokeFontTable[e];
    // The readers halve the offset, so an odd one would lose its low bit and point at the wrong
    // word.
    ASSERT_EQ(at % 2, 0);
    // The index itself takes two bytes an entry; a smaller offset would read index entries as
    // steps.
    ASSERT_GE(at, sf::IndexEntries * 2);
    ASSERT_LT(at, StrokeFontBytes);
    size_t w = at / 2u;
    while (w < StrokeFontTable.size() && StrokeFontTable[w] != sf::EndWord) ++w;
    EXPECT_LT(w, StrokeFontTable.size()) << "no zero word ends the glyph";
  }
  // Every glyph word belongs to a glyph the index designates.
  std::set<size_t> starts;
  // Shared glyphs collapse to one start here. The set is ordered, so its first element is the
  // lowest glyph, which must follow the index with no gap.
  for (unsigned e = 0; e < sf::IndexEntries; ++e) starts.insert(StrokeFontTable[e] / 2u);
  EXPECT_EQ(*starts.begin(), sf::IndexEntries);
  // A zero word ends one glyph, so the word after it must start another that some entry names. The
  // bound leaves out the last word, whose zero has nothing after it and is checked separately
  // below.
  for (size_t w = sf::IndexEntries; w + 1 < StrokeFontTable.size(); ++w) {
    if (StrokeFontTable[w] == sf::EndWord) {
      EXPECT_TRUE(starts.count(w + 1)) << "orphan data at word " << w + 1;
    }
  }
  EXPECT_EQ(StrokeFontTable.back(), sf::EndWord);
  EXPECT_LT(StrokeFontBytes, 8192);
}

TEST(StrokeFont, StepsKeepTheEncodingLimits) {
  for (unsigned e = 0; e < sf::IndexEntries; ++e)
    for (uint16_t w : GlyphWords(e)) {
      int dx = sf::StepDx(w), dy = sf::StepDy(w);
      ASSERT_TRUE(dx >= sf::MinDx && dx <= sf::MaxDx && dy >= sf::MinDy && dy <= sf::MaxDy) << e;
      // Decoding and encoding again must give the same word, so the three fields together account
      // for all 16 bits.
      ASSERT_EQ(sf::EncodeStep(sf::IsPenDown(w), dx, dy), w) << e;
      ASSERT_NE(w, sf::EndWord);
    }
  // The field layout itself: sign bits in bit 7 and bit 14.
  EXPECT_EQ(sf::EncodeStep(true, -1, -1), 0xFFFF);
  // Pen up leaves bit 15 clear; 63 fills bits 8 to 13 as 0x3F and 127 fills the low byte as 0x7F.
  EXPECT_EQ(sf::EncodeStep(false, 127, 63), 0x3F7F);
  // The lower limits set only the sign bits: -64 in seven bits is 0x40 and -128 in eight is 0x80.
  EXPECT_EQ(sf::EncodeStep(false, -128, -64), 0x4080);
  // Bit 14 alone must extend to a negative dy although bit 15, the pen bit, is clear.
  EXPECT_EQ(sf::StepDy(0x4000), -64);
  EXPECT_EQ(sf::StepDy(0x3F00), 63);
  EXPECT_EQ(sf::StepDx(0x0080), -128);
}

// The steps are summed from the origin and the pen is checked after each one, pen-up moves
// included. Ending at (8, 0) is what lets the next character start where this one stops, with no
// width stored anywhere.
TEST(StrokeFont, CharacterGlyphsKeepTheMetricsAndEndAtTheNextOrigin) {
  for (unsigned c = 0x20; c <= 0xFF; ++c) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c);
    int x = 0, y = 0;
    bool drawn = false;
    for (const Step& s : GlyphSteps(c)) {
      x += s.dx;
      y += s.dy;
      // One pen-down step is enough to count the glyph as drawn.
      drawn |= s.down;
      // Points on the baseline cell: y from -7 (capitals) to +2 (descenders).
      EXPECT_TRUE(x >= 0 && x <= 8 && y >= -7 && y <= 2) << "(" << x << ", " << y << ") " << Show(GlyphSteps(c));
    }
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(drawn, c != 0x20 && c != 0xFF) << "only the space and 0xFF are empty";
  }
}

// The unused codes still need a valid index entry, so they designate the space's glyph, a single
// pen-up move of 8. The empty entries are 0x16 to 0x20, 0xFF and the last five alternates, 17 in
// all.
TEST(StrokeFont, OneEmptyGlyphIsSharedAndEveryOtherEntryHasItsOwn) {
  std::vector<unsigned> empty;
  for (unsigned c = 0x16; c <= 0x20; ++c) empty.push_back(c);
  empty.push_back(0xFF);
  for (unsigned a = 27; a < 32; ++a) empty.push_back(sf::AlternateBase + a);
  for (unsigned e : empty) {
    EXPECT_EQ(StrokeFontTable[e], StrokeFontTable[0x20]) << e;
    EXPECT_EQ(GlyphWords(e), std::vector<uint16_t>{0x0008}) << e;
  }
  std::set<uint16_t> starts;
  for (unsigned e = 0; e < sf::IndexEntries; ++e) starts.insert(StrokeFontTable[e]);
  // The 17 empty entries count as one start: 288 - 17 + 1 = 272, the packer's own glyph count. Two
  // drawn glyphs sharing an offset would make the set smaller.
  EXPECT_EQ(starts.size(), sf::IndexEntries - empty.size() + 1);
  EXPECT_EQ(sf::Packed.glyphs, 272);
}

// Pins the raw words, so a change in encoding shows even if encoder and decoder change together.
// For 0x41, 0xFA00 is D(0,-6) and the closing 0x0308 is M(8,3), which takes the pen from (0, -3)
// to the next origin at (8, 0).
TEST(StrokeFont, SampleGlyphsWordForWord) {
  const struct {
    unsigned code;
    std::vector<uint16_t> words;
  } samples[] = {
      {0x20, {0x0008}},
      {0x41, {0xFA00, 0xFF01, 0x8002, 0x8101, 0x8600, 0x7D00, 0x80FC, 0x0308}},
      {0x31, {0x0001, 0x8002, 0x00FF, 0xF900, 0x81FF, 0x0607}},
      {0x2E, {0x0001, 0x8001, 0xFF00, 0x80FF, 0x8100, 0x0007}},
      {0x67, {0x0201, 0x8002, 0xFF01, 0xFB00, 0x80FD, 0x81FF, 0x8200, 0x8101, 0x8003, 0x0004}},
      {0x5F, {0x8008}},
  };
  for (const auto& s : samples) EXPECT_EQ(GlyphWords(s.code), s.words) << std::hex << s.code;
}

// An expected glyph in step notation, with the pen's final place relative to the origin. The end
// is written out separately because these glyphs need not stop at (8, 0).
struct Tabled {
  unsigned entry;
  const char* steps;
  int endX, endY;
};

void ExpectTabled(const Tabled& t) {
  SCOPED_TRACE(testing::Message() << "entry " << t.entry);
  std::vector<Step> steps = GlyphSteps(t.entry);
  EXPECT_EQ(steps, ParseSteps(t.steps)) << Show(steps);
  int x = 0, y = 0;
  // Summing the decoded steps checks the row's stated end as well, so a slip in copying the steps
  // is likely to disagree with it.
  for (const Step& s : steps) x += s.dx, y += s.dy;
  EXPECT_EQ(x, t.endX);
  EXPECT_EQ(y, t.endY);
}

// Where a symbol ends decides where the following character is drawn. Entry 0x12 sums to x = 8 - 6
// + 8 = 10 and y = -6 + 6 - 6 = -6, so text after it continues higher up.
TEST(StrokeFont, SpecialSymbolsAsTabled) {
  const Tabled specials[] = {
      {0x00, "D(8,0) D(-8,-3) D(0,3)", 0, 0},
      {0x01, "D(8,0) D(0,-3) D(-8,3)", 0, 0},
      {0x02, "D(8,-3) D(-8,-3) M(0,3) D(8,0)", 8, -3},
      {0x03, "M(8,0) D(-8,-3) D(8,-3) M(0,3) D(-8,0)", 0, -3},
      {0x04, "M(8,0) D(-8,-3) D(8,-3) M(2,0) D(8,3) D(-8,3) M(8,-3) D(-18,0)", 0, -3},
      {0x05, "D(8,-3) D(-8,-3)", 0, -6},
      {0x06, "M(8,0) D(-8,-3) D(8,-3)", 8, -6},
      {0x07, "D(6,-6) M(-6,0) D(6,6)", 6, 0},
      {0x08, "D(0,-5) D(1,-1) D(2,0) D(1,1) D(0,5)", 4, 0},
      {0x09, "M(0,-6) D(6,0) D(-3,6) D(-3,-6)", 0, -6},
      {0x0A, "D(0,-6) D(6,3) D(-6,3)", 0, 0},
      {0x0B, "M(0,-3) D(6,-3) D(0,6) D(-6,-3)", 0, -3},
      {0x0C, "D(6,0) M(-3,0) D(-3,-3) D(3,-3) D(3,3) D(-3,3) M(-3,-3) D(6,0)", 6, -3},
      {0x0D, "M(0,-6) D(6,0) M(-3,6) D(-3,-3) D(3,-3) D(3,3) D(-3,3) M(-3,-3) D(6,0)", 6, -3},
      {0x0E, "M(3,0) D(-3,-3) D(3,-3) D(3,3) D(-3,3)", 3, 0},
      {0x0F, "M(0,-6) D(6,0) M(-3,6) D(-3,-3) D(3,-3) D(3,3) D(-3,3)", 3, 0},
      {0x10, "D(6,0) M(-3,0) D(-3,-3) D(3,-3) D(3,3) D(-3,3)", 3, 0},
      {0x11, "M(0,-6) D(6,0) D(0,6)", 6, 0},
      {0x12, "D(8,0) D(0,-6) M(-6,6) D(0,-6) D(8,0)", 10, -6},
      {0x13, "D(6,0) D(0,-6) D(6,0) D(0,6) D(6,0)", 18, 0},
      {0x14, "D(10,0) D(-4,-2) D(0,4) D(4,-2)", 10, 0},
      {0x15, "M(10,0) D(-10,0) D(4,-2) D(0,4) D(-4,-2)", 0, 0},
  };
  for (const Tabled& t : specials) ExpectTabled(t);
}

// Alternates 0 to 21 are larger forms of the special symbols with the same numbers. Numbers 22 to
// 26 stand beside codes whose normal glyph is empty, so they have no smaller form to compare with.
TEST(StrokeFont, AlternateGlyphsAsTabled) {
  const unsigned a = sf::AlternateBase;
  const Tabled alternates[] = {
      {a + 0, "D(12,0) D(-12,-6) D(0,6)", 0, 0},
      {a + 1, "D(12,0) D(0,-6) D(-12,6)", 0, 0},
      {a + 2, "D(12,-4) D(-12,-4) M(0,4) D(12,0)", 12, -4},
      {a + 3, "M(12,0) D(-12,-4) D(12,-4) M(0,4) D(-12,0)", 0, -4},
      {a + 4, "M(12,0) D(-12,-4) D(12,-4) M(2,0) D(12,4) D(-12,4) M(12,-4) D(-26,0)", 0, -4},
      {a + 5, "D(12,-4) D(-12,-4)", 0, -8},
      {a + 6, "M(12,0) D(-12,-4) D(12,-4)", 12, -8},
      {a + 7, "D(8,-8) M(-8,0) D(8,8)", 8, 0},
      {a + 8, "D(0,-6) D(2,-2) D(2,0) D(2,2) D(0,6)", 6, 0},
      {a + 9, "M(0,-8) D(8,0) D(-4,8) D(-4,-8)", 0, -8},
      {a + 10, "D(0,-8) D(8,4) D(-8,4)", 0, 0},
      {a + 11, "M(0,-4) D(8,-4) D(0,8) D(-8,-4)", 0, -4},
      {a + 12, "D(8,0) M(-4,0) D(-4,-4) D(4,-4) D(4,4) D(-4,4) M(-4,-4) D(8,0)", 8, -4},
      {a + 13, "M(0,-8) D(8,0) M(-4,8) D(-4,-4) D(4,-4) D(4,4) D(-4,4) M(-4,-4) D(8,0)", 8, -4},
      {a + 14, "M(4,0) D(-4,-4) D(4,-4) D(4,4) D(-4,4)", 4, 0},
      {a + 15, "M(0,-8) D(8,0) M(-4,8) D(-4,-4) D(4,-4) D(4,4) D(-4,4)", 4, 0},
      {a + 16, "D(8,0) M(-4,0) D(-4,-4) D(4,-4) D(4,4) D(-4,4)", 4, 0},
      {a + 17, "M(0,-8) D(8,0) D(0,8)", 8, 0},
      {a + 18, "D(12,0) D(0,-8) M(-8,8) D(0,-8) D(12,0)", 16, -8},
      {a + 19, "D(8,0) D(0,-8) D(8,0) D(0,8) D(8,0)", 24, 0},
      {a + 20, "D(12,0) D(-6,-2) D(0,4) D(6,-2)", 12, 0},
      {a + 21, "M(12,0) D(-12,0) D(6,-2) D(0,4) D(-6,-2)", 0, 0},
      {a + 22, "M(0,-1) D(4,0) M(0,-1) D(-4,-2) D(4,-2)", 4, -6},
      {a + 23, "M(0,-1) D(4,0) M(-4,-1) D(4,-2) D(-4,-2)", 0, -6},
      {a + 24, "M(0,-2) D(6,0) M(0,-2) D(-6,0) M(5,-2) D(-4,6)", 1, 0},
      {a + 25, "M(7,-1) D(0,1) D(-7,0) D(3,-3) D(-3,-3) D(7,0) D(0,1)", 7, -5},
      {a + 26, "M(2,0) D(0,-6) M(-2,0) D(7,0) D(-2,0) D(0,6)", 5, 0},
  };
  for (const Tabled& t : alternates) ExpectTabled(t);
}

// A complete source of empty glyphs with one line replaced, for the packer's
// own rules.
std::string SourceWith(const std::string& extra, unsigned replaced = 0x41) {
  std::string s;
  char line[32];
  for (unsigned e = 0; e < sf::IndexEntries; ++e) {
    // The replaced entry is left out altogether, since a second line for it would be a duplicate.
    // With an empty extra it stays missing, which is how the missing-entry case is made.
    if (e == replaced) continue;
    if (e < sf::AlternateBase)
      snprintf(line, sizeof line, "0x%02X x M(8,0)\n", e);
    else
      snprintf(line, sizeof line, "alt%02u x M(8,0)\n", e - sf::AlternateBase);
    s += line;
  }
  // The extra text goes last, so its first line is number 288 and a fragment on the next line is
  // 289. It carries no newline, so the packer must also accept a last line without one.
  return s + extra;
}

// The packer takes a 16-bit length. A source from SourceWith is about 4 KB, well inside it; one of
// 65536 bytes or more would be cut by the cast.
sf::PackedFont Pack(const std::string& s) { return sf::PackStrokeFont(s.data(), static_cast<uint16_t>(s.size())); }

// In the first case M(1,0) and P(3,-2) leave the pen at (3, -2), so one move 0x7E03 covers both.
// In the second the fragment ends at (1, 0), so L(2,-1) becomes D(1,-1), 0xFF01, and P(8,0)
// becomes M(6,1), 0x0106.
TEST(StrokeFontPacker, MergesPenUpMovesAndResolvesPointsAndIncludes) {
  const struct {
    const char* line;
    std::vector<uint16_t> words;
  } cases[] = {
      // Consecutive moves become one word; a move by nothing is left out.
      {"0x41 A M(1,0) P(3,-2) M(0,0) D(1,0)", {0x7E03, 0x8001}},
      // Points are from the glyph's origin, through includes too.
      {"0x41 A @f L(2,-1) P(8,0)\nfrag f P(1,-1) L(1,0)", {0x7F01, 0x8100, 0xFF01, 0x0106}},
      // A glyph of nothing but a move back to the origin has no words.
      {"0x41 A M(3,0) M(-3,0)", {}},
  };
  for (const auto& c : cases) {
    sf::PackedFont p = Pack(SourceWith(c.line));
    // Words are compared only after a successful pack, so a refused source is reported by its
    // problem and line.
    ASSERT_EQ(p.problem, sf::Problem::None) << c.line << " line " << p.problemLine;
    EXPECT_EQ(GlyphWords(p.words.data(), p.size, 0x41), c.words) << c.line;
  }
}

// Range cases sit one past the limits of 127 and -64. The self-including fragment is reported at
// the fragment's line, and the duplicate at the second of the two lines.
TEST(StrokeFontPacker, ReportsTheProblemAndItsLine) {
  const unsigned last = sf::IndexEntries;  // the replacement line comes after the 287 others
  const struct {
    std::string source;
    sf::Problem problem;
    unsigned line;
  } cases[] = {
      {SourceWith("0x41 A D(1,0) Q(1,1)"), sf::Problem::UnknownStep, last},
      {SourceWith("0x41 A D(1,)"), sf::Problem::BadNumber, last},
      {SourceWith("0x41 A D(128,0)"), sf::Problem::StepOutOfRange, last},
      {SourceWith("0x41 A D(0,-65)"), sf::Problem::StepOutOfRange, last},
      {SourceWith("0x41 A @nothing"), sf::Problem::UnknownInclude, last},
      {SourceWith("0x41 A @f\nfrag f @f"), sf::Problem::IncludeTooDeep, last + 1},
      {SourceWith("0x41 A M(8,0)\n0x41 B M(8,0)"), sf::Problem::DuplicateEntry, last + 1},
      {SourceWith("alt32 A M(8,0)"), sf::Problem::BadKey, last},
      {SourceWith(""), sf::Problem::MissingEntry, 0x41},  // the entry, as no line names it
  };
  for (const auto& c : cases) {
    sf::PackedFont p = Pack(c.source);
    // Entry 0x40 is in all of these sources, so the search succeeds, and printing from there skips
    // the filler lines before it while keeping the case's own line at the end.
    EXPECT_EQ(p.problem, c.problem) << c.source.substr(c.source.rfind("0x40"));
    EXPECT_EQ(p.problemLine, c.line);
  }
}

class StrokeFontImageTest : public DriverTest {};

// The driver reads the font through CS at its fixed offset: the image must
// carry the packed table there, on either engine.
TEST_F(StrokeFontImageTest, TheImageCarriesTheTableAtItsOffset) {
  // The table is read from the segment the image was loaded at. Offsets count bytes, hence two for
  // each word, and the first mismatch ends the test instead of repeating for the rest of a shifted
  // table.
  uint16_t cs = host.loadSegment();
  for (size_t w = 0; w < StrokeFontTable.size(); ++w)
    ASSERT_EQ(host.read16(FarPtr{static_cast<uint16_t>(driver::layout::StrokeFontOffset + 2 * w), cs}),
              StrokeFontTable[w])
        << "word " << w;
}

}  // namespace
}  // namespace sis::test
