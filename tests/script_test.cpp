// The host script language: lexing, integers, argument checking, the runner's
// output lines and errors, the state line and the screen PNG.
#include "host/script.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "host/host.h"
#include "host/messages.h"
#include "host/png.h"
#include "host/state_json.h"
#include "temp_folder.h"

namespace sis::host {
namespace {

using driver::EntryTable;

// Builds the token that a bare word should give. Numbers are still words at this stage: the cases
// below expect "5" and "0x10" as words, because turning them into integers is left to
// ParseInteger.
Token W(std::string text) { return Token{TokenKind::Word, std::move(text), {}}; }
// The text is what remains after lexing: without the surrounding quotes and with the escapes
// already turned into bytes. An empty string is still a token, which keeps a quoted "" apart from
// a missing argument.
Token S(std::string text) { return Token{TokenKind::String, std::move(text), {}}; }
// The values of a bracketed block go in the byte list and the text stays empty. An empty block,
// like an empty string, is a token of its own.
Token B(std::vector<uint8_t> bytes) { return Token{TokenKind::Bytes, {}, std::move(bytes)}; }

// An empty token list means that the line lexes to nothing, as a blank line or a line with just a
// comment does, and not that it is refused.
struct LexCase {
  const char* line;
  std::vector<Token> tokens;
};

// The comment sign is tried in three places: after a space, directly after a word, where it ends
// the word, and inside a string, where it is plain text. A carriage return at the end of a line is
// dropped. In the raw string case the lexer sees backslashes and decodes them, so \x41 gives the
// letter A and \xfF gives byte 0xFF, with hexadecimal digits in either case. A single digit in a
// block is a whole byte: A is 0x0A.
TEST(LexLine, SplitsWordsStringsAndBlocksAndDropsComments) {
  const LexCase cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"# a comment \"with a quote", {}},
      {"SetColor 5", {W("SetColor"), W("5")}},
      {"  Line 0 -1\t0x10 20   # to the right", {W("Line"), W("0"), W("-1"), W("0x10"), W("20")}},
      {"Line 1 2#no space needed", {W("Line"), W("1"), W("2")}},
      {"MoveTo 1 2\r", {W("MoveTo"), W("1"), W("2")}},
      {"TextAt 10 \"a # b\" 0 0", {W("TextAt"), W("10"), S("a # b"), W("0"), W("0")}},
      {R"("\"\\\r\n\t\x41\xfF")", {S("\"\\\r\n\t\x41\xff")}},
      {"\"\"", {S("")}},
      {"[00 ff A 7f]", {B({0x00, 0xFF, 0x0A, 0x7F})}},
      {"[ 01 ]# after", {B({0x01})}},
      {"[]", {B({})}},
      {"png out/a.png", {W("png"), W("out/a.png")}},
  };
  // Comparing whole lists checks the number and order of the tokens as well as their contents.
  for (const LexCase& c : cases) {
    EXPECT_EQ(LexLine(c.line), c.tokens) << "line: " << c.line;
  }
}

// Two cases show which error wins. A line that ends right after a backslash is an unclosed string,
// not an unknown escape. A comment sign inside a block ends the line there, so the block counts as
// unclosed and the sign is not reported as a bad byte.
TEST(LexLine, RejectsMalformedStringsAndBlocks) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"TextAt 1 \"abc", "string is not closed"},
      {"TextAt 1 \"abc\\", "string is not closed"},
      {R"("a\q")", "unknown escape \\q in a string"},
      {R"("\x4")", "\\x in a string needs two hexadecimal digits"},
      {R"("\xG0")", "\\x in a string needs two hexadecimal digits"},
      {"[00 FFF]", "\"FFF\" in a byte block is not a hexadecimal byte"},
      {"[00 GG]", "\"GG\" in a byte block is not a hexadecimal byte"},
      {"[00 FF", "byte block is not closed"},
      {"[00 # FF]", "byte block is not closed"},
      {"\"a\"b", "a space must follow the string"},
      {"[00]1", "a space must follow the byte block"},
  };
  for (const auto& c : cases) {
    try {
      LexLine(c.line);
      // Reached just when LexLine returned normally. Without it, a malformed line that was
      // accepted would pass unnoticed, because the comparison sits in the catch block.
      ADD_FAILURE() << "no error for: " << c.line;
    } catch (const ScriptError& e) {
      // Both sides are char pointers, so the text has to be compared with STREQ. EXPECT_EQ would
      // compare the addresses.
      EXPECT_STREQ(e.what(), c.message) << "line: " << c.line;
    }
  }
}

// The word range of -32768 to 65535 takes a 16-bit value in its signed or its unsigned spelling.
// Leading zeros do not mean octal, so "0010" is 10 and not 8, and a minus sign may stand before
// 0x. The values are held in 64 bits because 4294967295 does not fit in a signed 32-bit integer.
TEST(ParseInteger, ReadsDecimalAndHexWithinTheRange) {
  const struct {
    const char* word;
    int64_t min, max, value;
  } cases[] = {
      {"0", WordMin, WordMax, 0},
      {"65535", WordMin, WordMax, 65535},
      {"-32768", WordMin, WordMax, -32768},
      {"0xFFFF", WordMin, WordMax, 0xFFFF},
      {"0XfF", WordMin, WordMax, 255},
      {"-0x10", WordMin, WordMax, -16},
      {"0010", WordMin, WordMax, 10},
      {"4294967295", DwordMin, DwordMax, 4294967295LL},
      {"-2147483648", DwordMin, DwordMax, -2147483648LL},
      {"-0x80000000", DwordMin, DwordMax, -2147483648LL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseInteger(c.word, c.min, c.max), c.value) << c.word;
  }
}

// There are two kinds of refusal. A well-formed number outside the limits is repeated as it was
// spelled, so 0x10000 is not reported as 65536; anything else is quoted and called not an integer.
// The values of 26 digits are too large even for 64 bits and must still be reported as out of
// range instead of wrapping round to a value that might fit.
TEST(ParseInteger, RejectsWhatIsNotAnIntegerInTheRange) {
  const struct {
    const char* word;
    int64_t min, max;
    const char* message;
  } cases[] = {
      {"65536", WordMin, WordMax, "65536 is out of range -32768 to 65535"},
      {"-32769", WordMin, WordMax, "-32769 is out of range -32768 to 65535"},
      {"0x10000", WordMin, WordMax, "0x10000 is out of range -32768 to 65535"},
      {"4294967296", DwordMin, DwordMax, "4294967296 is out of range -2147483648 to 4294967295"},
      {"-2147483649", DwordMin, DwordMax, "-2147483649 is out of range -2147483648 to 4294967295"},
      {"99999999999999999999999999", DwordMin, DwordMax,
       "99999999999999999999999999 is out of range -2147483648 to 4294967295"},
      {"-99999999999999999999999999", WordMin, WordMax, "-99999999999999999999999999 is out of range -32768 to 65535"},
      {"", WordMin, WordMax, "\"\" is not an integer"},
      {"-", WordMin, WordMax, "\"-\" is not an integer"},
      {"0x", WordMin, WordMax, "\"0x\" is not an integer"},
      {"+5", WordMin, WordMax, "\"+5\" is not an integer"},
      {"12a", WordMin, WordMax, "\"12a\" is not an integer"},
      {"0x1G", WordMin, WordMax, "\"0x1G\" is not an integer"},
      {"--1", WordMin, WordMax, "\"--1\" is not an integer"},
  };
  for (const auto& c : cases) {
    try {
      ParseInteger(c.word, c.min, c.max);
      ADD_FAILURE() << "no error for: " << c.word;
    } catch (const ScriptError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.word;
    }
  }
}

// The output has to be valid inside a quoted script string, so the quote and the backslash are
// escaped as well as the control bytes. Bytes from 0x7F up are written in hexadecimal.
TEST(EscapeText, UsesTheScriptsOwnEscapes) {
  EXPECT_EQ(EscapeText("X4.21a ...\r\n"), "X4.21a ...\\r\\n");
  // Eight bytes go in. The tilde (0x7E) and the space (0x20) are the two ends of printable ASCII
  // and stay as they are, while 0x7F, right after the tilde, is escaped.
  EXPECT_EQ(EscapeText(std::string("\"\\\t\x01\x7F\xFF~ ", 8)), "\\\"\\\\\\t\\x01\\x7F\\xFF~ ");
  // What EscapeText writes, LexLine reads back.
  std::string all;
  // The counter is an int because a byte-sized one would wrap from 255 to 0 and the loop would not
  // end.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // The text contains NUL, line ends, quotes and the comment sign, so one left bare could end the
  // string early or change it. The result has to be a single string token with the same 256 bytes.
  EXPECT_EQ(LexLine("\"" + EscapeText(all) + "\""), std::vector<Token>{S(all)});
}

// The count is what a script line has to give, not what the driver entry takes. OpenGraphics has
// three arguments, but its band and status pointers come from the harness, which leaves maxscale
// and a count of 1.
TEST(ScriptArgs, LeaveOutOnlyThePointersTheHarnessSupplies) {
  const struct {
    const char* name;
    int count;
  } cases[] = {
      {"OpenGraphics", 1},    {"AllocateResources", 1},   {"GetMaxXY", 0},
      {"CaptureBand", 2},     {"DrawBitmapRel", 8},       {"TextAt", 4},
      {"StrokeTextRel", 5},   {"CountedTextAt", 3},       {"WorldLine", 6},
      {"WorldQuarterArc", 9}, {"CountedStrokeTextAt", 4}, {"SetNormalMode", 0},
  };
  for (const auto& c : cases) {
    const driver::EntrySlot* e = nullptr;
    // Wrapping the name in a string_view makes this a comparison of characters. A name that is not
    // in the table leaves the pointer null, and the assertion after the loop stops the test before
    // it is dereferenced.
    for (const auto& slot : EntryTable) {
      if (std::string_view(slot.name) == c.name) e = &slot;
    }
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(ScriptArgCount(*e), c.count) << c.name;
  }
  // The sum covers the whole table, so it also catches an entry absent from the cases above if one
  // of its arguments were wrongly taken as supplied. The total must be 7.
  int supplied = 0;
  for (const auto& slot : EntryTable) {
    for (int i = 0; i < slot.argCount; ++i) supplied += HarnessSuppliesArg(slot, i) ? 1 : 0;
  }
  EXPECT_EQ(supplied, 2 + 2 + 2 + 1);  // band and status twice, x and y, the descriptor
}

// Parentheses mark the arguments that the harness supplies. The byte count still includes them:
// OpenGraphics has a far pointer, a word and a far pointer, so 4 + 2 + 4 = 10. WorldLine has five
// dwords and a word, so 5 * 4 + 2 = 22.
TEST(EntryListing, HasOneLinePerSlotWithArgumentsAndResult) {
  std::istringstream listing(EntryListing());
  std::vector<std::string> lines;
  for (std::string line; std::getline(listing, line);) lines.push_back(line);
  // This has to be an assertion that stops the test, since the lines below are reached by index up
  // to 51.
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[0], "0 OpenGraphics (band:far) maxscale:word (status:far) bytes=10 result=ax");
  EXPECT_EQ(lines[4], "4 GetBandBuffer bytes=0 result=dxax");
  EXPECT_EQ(lines[7], "7 GetColor bytes=0 result=al");
  EXPECT_EQ(lines[41], "41 WorldLine x1:dword y1:dword x2:dword y2:dword width:dword kind:word bytes=22 result=none");
  EXPECT_EQ(lines[51], "51 CaptureBand first:word count:word (descriptor:far) bytes=8 result=none");
}

// The drawing state as the example output line shows it after OpenGraphics.
TEST(StateJson, HasTheFixedKeysInTheirOrder) {
  // Fields not assigned here appear in the expected text with the values a new DriverState has,
  // such as Color 15, ScaleDivisor 1 and a cursor at 32767. A change to those defaults therefore
  // breaks this test as well.
  driver::DriverState s;
  s.ClipWindow = {0, 0, 1279, 1023};
  s.PlaneMask = 15;
  s.GraphicsModeEntered = 255;
  // The routine is shown by name, found by comparing its offset with this pair. Offset 0x0100
  // matches the first and gives "Line"; further down, 0x0200 matches the second and gives
  // "PatternLine", with the segment unchanged.
  s.LineRoutineOffsets = {0x0100, 0x0200};
  s.CurrentLineRoutine = {0x0100, 0x1234};
  // Comparing the complete text pins the order of the keys and the absence of spaces, which a
  // comparison of parsed values would miss.
  EXPECT_EQ(StateJson(s),
            R"({"CurrentPosition":[0,0],"ClipWindow":[0,0,1279,1023],"Origin":[0,0],"ScaleDivisor":1,"Color":15,)"
            R"("PlaneMask":15,"DrawFunction":16,"StateStackDepth":0,"BadColorFlag":0,"AlternateSymbolFlag":0,)"
            R"("CursorVisible":0,"CursorX":32767,"CursorY":32767,"CursorStyle":0,"GraphicsModeEntered":255,)"
            R"("ScaleMapBuiltFor":65535,"WorldWindow":[0,0,0,0,0,0],"CurrentLineRoutine":"Line"})");

  // The second half puts fields at the ends of their ranges to check how they are printed: 65535
  // must not turn into -1, and a colour of 255 must come out as digits and not as a character.
  s.CurrentPosition = {-1, -32768};
  s.Origin = {7, -7};
  s.ScaleDivisor = 65535;
  s.Color = 255;
  s.StateStackDepth = 8;
  s.CursorX = -5;
  // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit in an int,
  // so negating that literal would give a wider type, which the braces refuse to narrow.
  s.WorldWindow = {-2147483647 - 1, -1, 2147483647, 3, 4, 2};
  s.CurrentLineRoutine.offset = 0x0200;
  std::string json = StateJson(s);
  // The fragments include the punctuation after the value, so a number with extra digits does not
  // match. The last one includes the closing brace and so also shows that CurrentLineRoutine ends
  // the object.
  EXPECT_NE(json.find(R"("CurrentPosition":[-1,-32768],)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("Origin":[7,-7],"ScaleDivisor":65535,"Color":255,)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("StateStackDepth":8,)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("CursorX":-5,)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("WorldWindow":[-2147483648,-1,2147483647,3,4,2],)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("CurrentLineRoutine":"PatternLine"})"), std::string::npos) << json;
}

// A decoded PNG as RGB triples, through libpng's own reader.
std::vector<uint8_t> DecodeRgb(const std::vector<uint8_t>& file, int* width, int* height) {
  // libpng's simplified reader needs the structure zeroed and its version set before the first
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // A failure gives back an empty vector and leaves width and height untouched. The caller starts
  // them at 0, so its size assertions fail before it indexes the pixels.
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  // The format must be set between the two read calls. The first call fills in the file's own
  // format, and this replaces it so that palette indexes are expanded to three bytes a pixel.
  // PNG_IMAGE_SIZE depends on it, so the buffer is sized afterwards.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // The null background, zero stride and null colour map ask for tightly packed rows from the top,
  // so pixel i starts at byte 3 * i.
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return rgb;
}

// PNG stores its integers with the high byte first: 00 00 05 00 is 1280. The bytes are widened to
// unsigned before the shift, because a high byte of 0x80 or more shifted by 24 would not fit in a
// signed int. The caller must make sure that four bytes are there.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Checks the file in two ways: the raw header and palette bytes, which show how it is stored, and
// the colours after decoding, which show what a viewer gets. A failed ASSERT returns from this
// function but not from the test that called it. The pixel list must hold width * height values.
void ExpectPngShows(const std::vector<uint8_t>& file, const std::vector<uint8_t>& pixels, int width, int height) {
  // The header: width, height, 8 bits, indexed colour.
  ASSERT_GT(file.size(), 33u);
  // The offsets follow from the layout: 8 bytes of signature and 4 of chunk length put the chunk's
  // name at 12 and its data at 16. Those 13 bytes and a 4-byte checksum end at 33, the size
  // checked above.
  EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "IHDR");
  EXPECT_EQ(Be32(file, 16), static_cast<uint32_t>(width));
  EXPECT_EQ(Be32(file, 20), static_cast<uint32_t>(height));
  EXPECT_EQ(file[24], 8);
  EXPECT_EQ(file[25], PNG_COLOR_TYPE_PALETTE);
  // The palette: exactly the 16 colours.
  std::string bytes(file.begin(), file.end());
  // A chunk's length stands in the 4 bytes before its name and its data starts 4 bytes after the
  // name begins. The length has to be 16 * 3 = 48, and the red of colour 2, for example, is at
  // plte + 4 + 6. The search result is checked first because plte - 4 is used as an index.
  size_t plte = bytes.find("PLTE");
  ASSERT_NE(plte, std::string::npos);
  ASSERT_EQ(Be32(file, plte - 4), 48u);
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(file[plte + 4 + 3 * i], ScreenPalette[i].r) << i;
    EXPECT_EQ(file[plte + 5 + 3 * i], ScreenPalette[i].g) << i;
    EXPECT_EQ(file[plte + 6 + 3 * i], ScreenPalette[i].b) << i;
  }
  int w = 0, h = 0;
  std::vector<uint8_t> rgb = DecodeRgb(file, &w, &h);
  ASSERT_EQ(w, width);
  ASSERT_EQ(h, height);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // The low four bits of a pixel value choose its colour, so a value of 17 has to show as colour
    // 1.
    const Rgb& want = ScreenPalette[pixels[i] & 15];
    ASSERT_TRUE(rgb[3 * i] == want.r && rgb[3 * i + 1] == want.g && rgb[3 * i + 2] == want.b)
        << "pixel " << i % static_cast<size_t>(width) << "," << i / static_cast<size_t>(width);
  }
}

// The values 0 to 31 fill two rows of 16. Asking for three rows needs 48 pixels, and EncodePng
// must refuse the 32 it gets instead of reading past their end.
TEST(EncodePng, WritesIndexedPixelsWithThePalette) {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 32; ++i) pixels.push_back(static_cast<uint8_t>(i));  // the second row only by the low bits
  ExpectPngShows(EncodePng(pixels, 16, 2), pixels, 16, 2);
  EXPECT_THROW(EncodePng(pixels, 16, 3), std::invalid_argument);
}

// Binary mode keeps line-end bytes as they are in the file. A file that cannot be opened gives an
// empty vector, which ExpectPngShows rejects by its size check.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}


// A host and a script run on it, with what it printed.
class ScriptRun : public ::testing::Test {
 protected:
  // The two streams are emptied first, so outLines and err speak of the latest run alone. The host
  // is kept: a second run in the same test finds the driver state and the screen that the first
  // one left.
  ScriptOutcome run(const std::string& script, ScriptOptions options = {}) {
    out_.str({});
    err_.str({});
    return RunScriptText(host, script, "t.host", out_, err_, options);
  }
  // The line end after the last line does not add an empty entry, so the size is the number of
  // lines printed.
  std::vector<std::string> outLines() const {
    std::istringstream in(out_.str());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string err() const { return err_.str(); }

  // Four upper-case digits with leading zeros, as the runner prints segments and offsets.
  static std::string Hex4(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
  }

  // GoogleTest builds a new fixture object for each test, so this host starts fresh and tests do
  // not see each other's changes.
  Host host;
  std::ostringstream out_, err_;
};

// Entries without a result print no line, so ten script lines give seven lines of output. SetColor
// 0x0105 followed by GetColor shows 5, because just the low byte reaches the colour.
TEST_F(ScriptRun, PrintsResultsAndTheWordsTheHarnessSupplies) {
  ScriptOutcome o =
      run("OpenGraphics 1\n"
          "SetNormalMode      # no result: no line\n"
          "GetColor\n"
          "SetColor 0x0105    # the driver uses the low byte\n"
          "GetColor\n"
          "SetScale 1\n"
          "GetScale\n"
          "GetMaxXY\n"
          "GetBandBuffer\n"
          "AllocateResources 1\n");
  EXPECT_EQ(o.exitCode, ExitOk);
  EXPECT_EQ(err(), "");
  // The segment is not known beforehand, so the expected text takes it from the driver's state.
  // Ruling out 0000 makes sure that a buffer really was set up and that two empty values are not
  // being compared.
  std::string band = Hex4(host.state().BandBuffer.segment);
  EXPECT_NE(band, "0000");
  std::vector<std::string> want = {
      "OpenGraphics ax=0 status=0 band=" + band,
      "GetColor al=15",
      "GetColor al=5",
      "GetScale ax=1",
      "GetMaxXY x=1279 y=1023",
      "GetBandBuffer dxax=" + band + ":0000",
  };
  std::vector<std::string> lines = outLines();
  // Guards the copy of the first lines and the index after it, which would run past the end if the
  // script had stopped early.
  ASSERT_GE(lines.size(), want.size() + 1);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(want.size())), want);
  // Just the form of this line is checked, as the numbers that AllocateResources gives are left
  // open.
  EXPECT_TRUE(lines[want.size()].starts_with("AllocateResources ax=")) << lines[want.size()];
  EXPECT_NE(lines[want.size()].find(" status="), std::string::npos);
}

TEST_F(ScriptRun, PrintsTheHandshakeAndItsConsoleTextWhenTheScriptCallsDriverInit) {
  // A second host makes the same call directly, and its answer becomes the expected text. That way
  // the test checks how the runner prints the handshake without fixing the driver's own numbers.
  Host reference;
  InitResult r = reference.driverInit(0xA55A);
  std::string console = reference.takeConsole();

  ScriptOutcome o = run("state\nDriverInit 0xA55A\n");
  EXPECT_EQ(o.exitCode, ExitOk);
  // The state line before DriverInit must not start a handshake, or the count would be 2.
  EXPECT_EQ(host.callCount(), 1u);  // no handshake of the harness's own
  std::vector<std::string> want = {"DriverInit ax=" + std::to_string(r.ax) +
                                   " InterfaceLevel=" + std::to_string(r.interfaceLevel) +
                                   " EntryTableAddress=" + Hex4(r.entryTableAddress.segment) + ":" +
                                   Hex4(r.entryTableAddress.offset) + " ColorCount=" + std::to_string(r.colorCount)};
  // The console line is expected only when the reference host printed something.
  if (!console.empty()) want.push_back("console \"" + EscapeText(console) + "\"");
  std::vector<std::string> lines = outLines();
  ASSERT_EQ(lines.size(), want.size() + 1);
  EXPECT_TRUE(lines[0].starts_with("state {")) << lines[0];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), want);
}

TEST_F(ScriptRun, PerformsTheHandshakeSilentlyWhenTheFirstCallIsAnotherEntry) {
  ScriptOutcome o = run("# nothing yet\n\nGetColor\n");
  EXPECT_EQ(o.exitCode, ExitOk);
  EXPECT_TRUE(host.initialized());
  // The two calls are the handshake and GetColor. The comment and the blank line make no call, and
  // the handshake leaves no line in the output.
  EXPECT_EQ(host.callCount(), 2u);
  EXPECT_EQ(outLines(), std::vector<std::string>{"GetColor al=" + std::to_string(host.state().Color)});
}

// The pixels are set directly in the adapter, so the directives are tested apart from the driver's
// drawing. The screen has 1280 * 1024 = 1310720 pixels, and with two of them set to 7, 1310718
// remain at 0. An expectation that holds prints nothing.
TEST_F(ScriptRun, ReadsAndChecksScreenPixels) {
  host.pc().adapter().setPixel(10, 20, 7);
  host.pc().adapter().setPixel(1279, 1023, 7);
  ScriptOutcome o =
      run("pixel 10 20\n"
          "pixel 0 0\n"
          "expect pixel 10 20 7\n"
          "expect pixel 1279 1023 7\n"
          "expect count 7 2\n"
          "expect count 0 1310718\n");
  EXPECT_EQ(o.exitCode, ExitOk);
  EXPECT_EQ(o.failedExpectations, 0);
  EXPECT_EQ(outLines(), (std::vector<std::string>{"pixel 10 20 7", "pixel 0 0 0"}));
  EXPECT_EQ(err(), "");
}

// A failed expectation is counted and reported but does not stop the script: the third check and
// GetScale still run. The exit status is the one for failed expectations, and scriptError stays
// false.
TEST_F(ScriptRun, ReportsEachFailedExpectationAndGoesOn) {
  host.pc().adapter().setPixel(3, 4, 9);
  ScriptOutcome o =
      run("expect pixel 3 4 8\n"
          "expect count 9 2\n"
          "expect pixel 3 4 9\n"
          "GetScale\n");
  EXPECT_EQ(o.exitCode, ExitExpectationFailed);
  EXPECT_EQ(o.failedExpectations, 2);
  EXPECT_FALSE(o.scriptError);
  EXPECT_EQ(err(),
            "t.host:1: expect pixel 3 4 8 failed: the pixel is 9\n"
            "t.host:2: expect count 9 2 failed: 1 pixel has value 9\n");
  ASSERT_EQ(outLines().size(), 1u);
  EXPECT_TRUE(outLines()[0].starts_with("GetScale ax="));
}

// The quiet option silences results, state and pixel lines. The failure still goes to the error
// stream, with its line number counted over the silenced lines too.
TEST_F(ScriptRun, QuietPrintsOnlyFailures) {
  ScriptOutcome o = run("GetColor\nstate\npixel 0 0\nexpect pixel 0 0 1\n", ScriptOptions{.quiet = true});
  EXPECT_EQ(o.exitCode, ExitExpectationFailed);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err(), "t.host:4: expect pixel 0 0 1 failed: the pixel is 0\n");
}

// The number of arguments is checked before their kinds, so TextAt with a misplaced string is
// reported as having 3 arguments instead of 4. The count in the message leaves out what the
// harness supplies. A name close to a known one gets a suggestion, and the message then says
// whether it is an entry or a directive. Control bytes from the script are shown as escapes.
TEST_F(ScriptRun, StopsAtAScriptErrorNamingFileAndLine) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"WorldLine 1 2 3 4 5", "WorldLine takes 6 arguments (x1, y1, x2, y2, width, kind), got 5"},
      {"SetColor", "SetColor takes 1 argument (color), got 0"},
      {"SetNormalMode 1", "SetNormalMode takes no arguments, got 1"},
      {"OpenGraphics 1 0 0", "OpenGraphics takes 1 argument (maxscale), got 3"},
      {"TextAt \"a\" 1 2", "TextAt takes 4 arguments (limit, string, x, y), got 3"},
      {"GetMaxXY 1", "GetMaxXY takes no arguments, got 1"},
      {"CaptureBand 1", "CaptureBand takes 2 arguments (first, count), got 1"},
      {"DrawBitmapRel [00] 1 1 0 0 7 0",
       "DrawBitmapRel takes 8 arguments (image, rows, bytesperrow, dx, dy, width-1, height-1, orientation), got 7"},
      {"DriverInit", "DriverInit takes 1 argument (signature), got 0"},
      {"Bogus 1", "unknown entry or directive \"Bogus\""},
      {"setcolor 1", "unknown entry \"setcolor\"; did you mean \"SetColor\"?"},
      {"opengraphics 1", "unknown entry \"opengraphics\"; did you mean \"OpenGraphics\"?"},
      {"DrawCircles 0 0 5 5 0", "unknown entry \"DrawCircles\"; did you mean \"DrawCircle\"?"},
      {"SetCloor 1", "unknown entry \"SetCloor\"; did you mean \"SetColor\"?"},
      {"driverinit 1", "unknown entry \"driverinit\"; did you mean \"DriverInit\"?"},
      {"State", "unknown directive \"State\"; did you mean \"state\"?"},
      {"expects pixel 0 0 0", "unknown directive \"expects\"; did you mean \"expect\"?"},
      {"\xEF\xBB\xBFGetScale", "unknown entry \"\\xEF\\xBB\\xBFGetScale\"; did you mean \"GetScale\"?"},
      {"SetColor \x1B]0;pwned\x07", "argument 1 (color) of SetColor: \"\\x1B]0;pwned\\x07\" is not an integer"},
      {"SetColor \x1B[2J\x9B", "argument 1 (color) of SetColor: \"\\x1B[2J\\x9B\" is not an integer"},
      {"\x1B[2J", "unknown entry or directive \"\\x1B[2J\""},
      {"TextAt 1 \"a\\\x1B\"", "unknown escape \\\\x1B in a string"},
      {"\"SetColor\" 1", "a line must start with an entry name or a directive"},
      {"SetColor 65536", "argument 1 (color) of SetColor: 65536 is out of range -32768 to 65535"},
      {"MoveTo 1 -32769", "argument 2 (y) of MoveTo: -32769 is out of range -32768 to 65535"},
      {"SetColor \"5\"", "argument 1 (color) of SetColor must be an integer"},
      {"SetColor [05]", "argument 1 (color) of SetColor must be an integer"},
      {"SetColor five", "argument 1 (color) of SetColor: \"five\" is not an integer"},
      {"SetWorldWindow 0 0 4294967296 0 1",
       "argument 3 (xmax) of SetWorldWindow: 4294967296 is out of range -2147483648 to 4294967295"},
      {"TextAt 10 5 0 0", "argument 2 (string) of TextAt must be a string or a byte block"},
      {"DrawBitmapRel \"ab\" 1 1 0 0 7 0 0", "argument 1 (image) of DrawBitmapRel must be a byte block"},
      {"SetColor \"5", "string is not closed"},
      {"state 1", "state takes no arguments, got 1"},
      {"pixel 1", "pixel takes 2 arguments (x, y), got 1"},
      {"pixel 1280 0", "pixel x: 1280 is out of range 0 to 1279"},
      {"pixel 0 -1", "pixel y: -1 is out of range 0 to 1023"},
      {"expect", "expect takes \"pixel X Y V\" or \"count V N\""},
      {"expect colour 1 1", "expect takes \"pixel X Y V\" or \"count V N\""},
      {"expect pixel 0 0", "expect pixel takes 3 arguments (x, y, value), got 2"},
      {"expect count 0", "expect count takes 2 arguments (value, count), got 1"},
      {"expect pixel 0 0 16", "pixel value: 16 is out of range 0 to 15"},
      {"expect count 1 1310721", "expect count N: 1310721 is out of range 0 to 1310720"},
      {"png", "png takes 1 argument (file), got 0"},
      {"png [00]", "png takes a file name"},
  };
  for (const auto& c : cases) {
    // A new host per case, so that colour 3 at the end can only come from this case's first line.
    Host fresh;
    std::ostringstream out, err;
    // The faulty line stands between two SetColor calls. A final colour of 3 shows that the line
    // before it ran and the line after it did not, so the script is executed line by line and not
    // checked as a whole first.
    ScriptOutcome o = RunScriptText(fresh, std::string("SetColor 3\n") + c.line + "\nSetColor 4\n", "t.host", out, err);
    std::string want = std::string("t.host:2: ") + c.message;
    EXPECT_EQ(o.exitCode, ExitError) << c.line;
    EXPECT_TRUE(o.scriptError) << c.line;
    EXPECT_EQ(o.errorLine, 2) << c.line;
    EXPECT_EQ(o.errorMessage, want);
    EXPECT_EQ(err.str(), want + "\n");
    EXPECT_EQ(fresh.state().Color, 3) << c.line << ": the run goes on to line 1 and stops at line 2";
  }
}

// A counted string starts with its length in one byte, so 255 is the most it can hold; 256 would
// be stored as 0.
TEST_F(ScriptRun, CountedTextLongerThan255BytesIsAScriptError) {
  ScriptOutcome o = run("CountedTextAt \"" + std::string(256, 'x') + "\" 0 0\n");
  EXPECT_EQ(o.exitCode, ExitError);
  EXPECT_EQ(o.errorMessage,
            "t.host:1: argument 1 (string) of CountedTextAt has 256 bytes, more than 255 for CountedTextAt");
}

// The script error decides the exit status, while the expectation that failed earlier stays in the
// count.
TEST_F(ScriptRun, AnErrorAfterAFailedExpectationStillEndsWithStatus2) {
  ScriptOutcome o = run("expect pixel 0 0 1\nNoSuchEntry\n");
  EXPECT_EQ(o.failedExpectations, 1);
  EXPECT_EQ(o.exitCode, ExitError);
}

// The bytes a string or block argument leaves in the host's memory: the
// line's first scratch block, whatever the entry then does with it.
TEST_F(ScriptRun, StoresStringsAndBlocksAsTheEntryTakesThem) {
  // The layout depends on the entry and on the kind of argument. TextAt gets a string with a zero
  // byte after it, and CountedTextAt gets the length first, so "abc" becomes 3, a, b, c. A byte
  // block is stored exactly as written, with neither added.
  const struct {
    const char* line;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"TextAt 10 \"ab\" 0 0", {'a', 'b', 0}},
      {"StrokeTextRel 5 \"\\x01\\\"\" 0 0 1", {0x01, '"', 0}},
      {"TextAt 10 [41 42] 0 0", {0x41, 0x42}},
      {"CountedTextAt \"abc\" 0 0", {3, 'a', 'b', 'c'}},
      {"CountedStrokeTextAt [00 FF] 0 0 1", {0x00, 0xFF}},
      {"CountedTextRel \"\" 0 0", {0}},
      {"DrawBitmapRel [AA 55 0F] 1 3 0 0 23 0 0", {0xAA, 0x55, 0x0F}},
  };
  run("OpenGraphics 1\nSetClipWindow 0 0 1279 1023\n");
  for (const auto& c : cases) {
    // Allocating right after a reset gives the address where the next line's first block will
    // land. The test relies on the runner starting its line from the same reset scratch memory.
    host.resetScratch();
    FarPtr first = host.alloc(1);
    // One byte more than expected is filled with 0xCC. If the line writes too much, that last byte
    // changes; if it writes too little, a 0xCC shows up among the expected bytes.
    std::vector<uint8_t> fill(c.bytes.size() + 1, 0xCC);
    host.write(first, fill);
    run(std::string(c.line) + "\n");
    std::vector<uint8_t> got;
    for (size_t i = 0; i < fill.size(); ++i) {
      got.push_back(host.read8(FarPtr{static_cast<uint16_t>(first.offset + i), first.segment}));
    }
    std::vector<uint8_t> want = c.bytes;
    want.push_back(0xCC);  // and nothing after them
    EXPECT_EQ(got, want) << c.line;
  }
}

TEST_F(ScriptRun, PngLineWritesTheScreenAsItIsThen) {
  TempFolder folder;
  std::filesystem::path first = folder / "first.png", second = folder / "second.png";
  host.pc().adapter().setPixel(1, 2, 12);
  host.pc().adapter().setPixel(1279, 0, 3);
  // One name is given as a bare word and the other as a quoted string, and both must be accepted.
  // A bare name ends at a space, so a path with spaces needs the quotes.
  ScriptOutcome o = run("png " + first.string() + "\n" + "png \"" + second.string() + "\"\n");
  ASSERT_EQ(o.exitCode, ExitOk) << err();
  std::vector<uint8_t> screen;
  host.pc().adapter().screen(screen);
  ExpectPngShows(ReadFile(first), screen, 1280, 1024);
  // The screen does not change between the two png lines, so the same bytes must come out.
  EXPECT_EQ(ReadFile(first), ReadFile(second));

  // A missing directory is not created. The failed write is a script error with its line number,
  // not a failed expectation.
  o = run("png \"" + (folder / "no such directory" / "x.png").string() + "\"\n");
  EXPECT_EQ(o.exitCode, ExitError);
  EXPECT_TRUE(o.errorMessage.starts_with("t.host:1: cannot write ")) << o.errorMessage;
}

TEST_F(ScriptRun, ReadsTheScriptFromAStream) {
  std::istringstream in("GetScale\r\nexpect pixel 0 0 1");
  ScriptOutcome o = RunScript(host, in, "s.host", out_, err_);
  EXPECT_EQ(o.exitCode, ExitExpectationFailed);
  EXPECT_EQ(err(), "s.host:2: expect pixel 0 0 1 failed: the pixel is 0\n");
}

// Unlike EscapeText, this leaves valid UTF-8 readable and writes a tab as \x09. A sequence is
// escaped byte by byte if it is malformed, and also if it is valid but encodes a control or an
// invisible or direction-changing character.
TEST(MessageText, ShowsEveryControlAndInvalidByteAsAnEscape) {
  using namespace std::string_literals;
  const struct {
    // These are std::string and not char pointers because one case has a NUL in the middle, where
    // a char pointer would end.
    std::string bytes, shown;
  } cases[] = {
      {"SetColor 5", "SetColor 5"},
      {"\x1B]0;pwned\x07\x1B[2J", "\\x1B]0;pwned\\x07\\x1B[2J"},
      {"1\0"s + "2", "1\\x002"},
      {"\t\r\n\x7F", "\\x09\\x0D\\x0A\\x7F"},
      {"Gro\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", "Gro\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xFF\xFE", "\\xFF\\xFE"},
      {"\x80x", "\\x80x"},                                    // a continuation byte with no lead
      {"\xC3", "\\xC3"},                                      // cut short at the end
      {"\xE2\x82x", "\\xE2\\x82x"},                           // cut short before another character
      {"\xC0\xAF\xE0\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF"},  // overlong forms of '/'
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                    // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},           // above U+10FFFF
      {"\xC2\x9B[2J", "\\xC2\\x9B[2J"},                       // the C1 control CSI
      {"\xEF\xBB\xBFOpen", "\\xEF\\xBB\\xBFOpen"},            // a byte order mark
      {"x\xE2\x80\x8Bx\xE2\x80\xAEy\xE2\x81\xA6z", "x\\xE2\\x80\\x8Bx\\xE2\\x80\\xAEy\\xE2\\x81\\xA6z"},
      {"\xC2\xA0\xE2\x80\x94", "\xC2\xA0\xE2\x80\x94"},  // a no-break space and a dash are shown
  };
  for (const auto& c : cases) EXPECT_EQ(MessageText(c.bytes), c.shown) << EscapeText(c.bytes);
  // Whatever it is given, the result is printable and shown as it is.
  std::string all;
  // All byte values in order give mostly malformed sequences above 0x7F. The two characters added
  // after them are well formed, one visible and one with zero width.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  all += "\xC3\xA9\xE2\x80\x8B";
  std::string shown = MessageText(all);
  for (char c : shown) EXPECT_FALSE(static_cast<uint8_t>(c) < 0x20 || c == 0x7F) << EscapeText(shown);
  // A second pass must change nothing. This holds because a backslash is passed through as it is;
  // if it were doubled, as EscapeText does, a message built from text already shown would grow.
  EXPECT_EQ(MessageText(shown), shown);
}

// A difference in case alone is the best match, and otherwise the fewest edits win: "LineRe" is
// one edit from "LineRel" and two from "Line". A name that is too far from the rest gives an empty
// result, so "Lxyz", with three of its four letters wrong for "Line", gets no suggestion.
TEST(NearestName, PrefersTheSameNameInAnotherCaseThenTheFewestEdits) {
  constexpr std::string_view names[] = {"SetColor", "GetColor", "DrawCircle", "Line", "LineRel", "png", "state"};
  const struct {
    const char* name;
    const char* nearest;
  } cases[] = {
      {"setcolor", "SetColor"},
      {"SETCOLOR", "SetColor"},
      {"DrawCircles", "DrawCircle"},
      {"drawcircel", "DrawCircle"},
      {"SetColour", "SetColor"},
      {"GetColr", "GetColor"},
      {"Lin", "Line"},
      {"LineRe", "LineRel"},
      {"pgn", "png"},
      {"Stat", "state"},
      {"Bogus", ""},
      {"Lxyz", ""},
      {"SetXorMode", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestName(c.name, names), c.nearest) << c.name;
  // A name far longer than any is not compared letter by letter.
  EXPECT_EQ(NearestName(std::string(1 << 20, 'x'), names), "");
}

// The mark is dropped just at the start of the script. On a later line it counts as part of the
// name and is refused, as a case in StopsAtAScriptErrorNamingFileAndLine shows.
TEST_F(ScriptRun, SkipsAByteOrderMarkAtTheStart) {
  ScriptOutcome o = run("\xEF\xBB\xBFGetScale\nGetScale\n");
  EXPECT_EQ(o.exitCode, ExitOk) << err();
  EXPECT_EQ(outLines(), (std::vector<std::string>{"GetScale ax=1", "GetScale ax=1"}));
}

TEST_F(ScriptRun, AMessageGoesOnPastANulByte) {
  using namespace std::string_literals;
  // The s suffix keeps the text after the NUL, which a plain char pointer would cut off. The
  // literal is split before the 2 because \02 would be read as a single octal escape.
  ScriptOutcome o =
      run("SetColor 1\0"s
          "2\n");
  EXPECT_EQ(o.errorMessage, "t.host:1: argument 1 (color) of SetColor: \"1\\x002\" is not an integer");
  // In a comment the NUL is skipped with the rest, but at the start of a name it stays part of it:
  // the name is unknown, and the suggestion is still found one edit away.
  o = run("GetScale  # \0 in a comment\n\0Line\n"s);
  EXPECT_EQ(o.errorMessage, "t.host:2: unknown entry \"\\x00Line\"; did you mean \"Line\"?");
  EXPECT_EQ(err(), o.errorMessage + "\n");
  std::ostringstream out, errors;
  // The script's own name is escaped in messages too, not just the text of its lines.
  o = RunScriptText(host, "Bogus\n", "a\x1B[2Jb.host", out, errors);
  EXPECT_EQ(errors.str(), "a\\x1B[2Jb.host:1: unknown entry or directive \"Bogus\"\n");
}

// A run on the engine the suite runs on (SIS_ENGINE), for what the driver's
// state decides.
class EngineScriptRun : public ScriptRun {
 protected:
  // This host is separate from the inherited one, which is still there. Tests that use runOnEngine
  // must look at engineHost for state, while the printed output goes to the shared streams.
  EngineScriptRun() : engineHost(test::TestEngine()) {}
  ScriptOutcome runOnEngine(const std::string& script, ScriptOptions options = {}) {
    out_.str({});
    err_.str({});
    return RunScriptText(engineHost, script, "t.host", out_, err_, options);
  }
  Host engineHost;
};

TEST_F(EngineScriptRun, NotesDrawingCallsThatMeetAnEmptyOrUnsetClipWindow) {
  const std::string unset =
      "t.host:3: note: 2 drawing calls ran before any SetClipWindow, in the driver's first clip window, the single "
      "point 0,0; add \"SetClipWindow 0 0 1279 1023\" before line 3 to draw on the whole screen";
  const struct {
    std::string script;
    std::string note;
  } cases[] = {
      {"OpenGraphics 1\nSetColor 15\nLine 0 0 9 0\nFillRect 0 0 9 9\n", unset},
      {"OpenGraphics 1\nSetColor 15\nTextAt 10 \"a\" 0 8\nWorldCircle 0 0 5 1\nSetClipWindow 0 0 1279 1023\nLine 1 1 "
       "5 5\n",
       unset},
      // Set before the open, the window holds through it.
      {"SetClipWindow 0 0 1279 1023\nOpenGraphics 1\nLine 0 0 9 0\nDrawCircle 50 50 9 9 1\n", ""},
      // A window of one point, set on purpose.
      {"OpenGraphics 1\nSetClipWindow 0 0 0 0\nLine 0 0 9 0\n", ""},
      // Calls that do not draw through the window.
      {"OpenGraphics 1\nSetColor 3\nMoveTo 5 5\nSaveRect 0 0 7 7\nRestoreRect\nCaptureBand 0 8\nGetMaxXY\n", ""},
      {"OpenGraphics 1\nSetClipWindow 0 0 1279 1023\nPushState\nSetClipWindow 10 0 9 1023\nMoveTo 1 1\n"
       "DrawDotGrid 8\nPopState\nInvertRect 0 0 9 9\nSetClipWindow 0 5 1279 4\nStrokeTextAt 10 \"a\" 9 9 1\n",
       "t.host:6: note: 2 drawing calls ran while the clip window was empty (xmin above xmax or ymin above ymax) "
       "and drew nothing; set a window such as \"SetClipWindow 0 0 1279 1023\" before line 6"},
  };
  for (const auto& c : cases) {
    // Whether a window was ever set is part of what is tested, so a host left over from another
    // case would change the note.
    Host fresh(test::TestEngine());
    std::ostringstream out, errors;
    ScriptOutcome o = RunScriptText(fresh, c.script, "t.host", out, errors);
    // A note is advice: the script still ends with a successful status.
    EXPECT_EQ(o.exitCode, ExitOk) << c.script << errors.str();
    EXPECT_EQ(o.note, c.note) << c.script;
    EXPECT_EQ(errors.str(), c.note.empty() ? "" : c.note + "\n") << c.script;
  }
}

TEST_F(EngineScriptRun, TheNoteLeavesTheOutcomeAloneAndQuietSilencesIt) {
  const std::string script = "OpenGraphics 1\nLine 0 0 9 0\nexpect pixel 0 0 0\n";
  ScriptOutcome o = runOnEngine(script, ScriptOptions{.quiet = true});
  EXPECT_EQ(o.exitCode, ExitExpectationFailed);
  // Quiet keeps the note off the error stream, but the outcome still carries it for the caller.
  EXPECT_TRUE(o.note.starts_with("t.host:2: note: 1 drawing call ran before any SetClipWindow")) << o.note;
  // The pixel is 15 because the first clip window is the single point 0,0: the line's first pixel
  // falls inside it and is drawn in the starting colour.
  EXPECT_EQ(err(), "t.host:3: expect pixel 0 0 0 failed: the pixel is 15\n");
  // After a script error the note still follows, as the last line.
  Host fresh(test::TestEngine());
  std::ostringstream out, errors;
  o = RunScriptText(fresh, "OpenGraphics 1\nFillRect 0 0 9 9\nBogus\nLine 0 0 9 9\n", "t.host", out, errors);
  EXPECT_EQ(o.exitCode, ExitError);
  EXPECT_EQ(errors.str(), o.errorMessage + "\n" + o.note + "\n");
  EXPECT_TRUE(o.note.starts_with("t.host:2: note: 1 drawing call ran")) << o.note;
}

}  // namespace
}  // namespace sis::host
