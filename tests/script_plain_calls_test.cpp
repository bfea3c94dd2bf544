// The runner's short way for plain calls and its reused tokens: the same
// tokens, values and calls as the full way, whatever came on the lines before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/host.h"
#include "host/script.h"
#include "temp_folder.h"

namespace sis::host {
namespace {

struct Played {
  const char* way;
  ScriptOutcome outcome;
  std::string out, err;
  driver::DriverState state;
};

// The text run from memory and from a file as sis20x run reads one, whose
// lines have bytes to spare after them that the short way reads numbers with.
std::vector<Played> PlayBothWays(const std::string& text) {
  std::vector<Played> played;
  for (const char* way : {"in memory", "from a file"}) {
    Host host;
    std::ostringstream out, err;
    ScriptOutcome o;
    if (way[0] == 'i') {
      o = RunScriptText(host, text, "t.host", out, err);
    } else {
      TempFolder folder;
      const std::string path = (folder / "t.host").string();
      std::ofstream(path, std::ios::binary) << text;
      LineFile file(path, false, "t.host");
      o = RunScriptFile(host, file, "t.host", out, err);
    }
    played.push_back({way, o, out.str(), err.str(), host.state()});
  }
  return played;
}

// Lines of every kind one after another into one token list, so each line
// overwrites what a longer or different line left there.
TEST(LexLineInto, GivesTheTokensOfLexLineWhateverTheListHeldBefore) {
  const char* lines[] = {
      "TextAt 10 \"a string\" 1 2",
      "DrawBitmapRel [01 02 03] 1 1 0 0 7 0 0",
      "MoveTo 1 2",
      "",
      "SetColor [05]",
      "SetColor 5 # [06]",
      "\"quoted\" word [0A] \"\"",
      "x",
  };
  std::vector<Token> reused;
  for (const char* line : lines) {
    size_t count = LexLineInto(line, reused);
    std::vector<Token> fresh = LexLine(line);
    ASSERT_EQ(count, fresh.size()) << line;
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(reused[i], fresh[i]) << line << ", token " << i;
  }
}

// Integers in every spelling the language has land in the driver as they do
// on the full way (checked against ParseInteger), including the comment and
// tab forms of a line.
TEST(PlainCalls, TakeEveryIntegerSpellingAsTheFullWayDoes) {
  const struct {
    const char* x;
    const char* y;
  } cases[] = {
      {"0", "0"},        {"7", "-5"}, {"0x10", "0X1f"}, {"-0", "0x0"},    {"65535", "-32768"},
      {"007", "0xFFFF"}, {"00", "1"}, {"1", "-0x8000"}, {"32767", "999"},
  };
  for (const auto& c : cases) {
    for (const char* form : {"MoveTo %s %s\n", "  MoveTo\t%s %s   # a comment\n", "MoveTo %s %s#x\n"}) {
      char line[128];
      std::snprintf(line, sizeof line, form, c.x, c.y);
      auto x = static_cast<int16_t>(ParseInteger(c.x, WordMin, WordMax));
      auto y = static_cast<int16_t>(ParseInteger(c.y, WordMin, WordMax));
      // Last in the file too, where nothing but the spare bytes follows it.
      for (const bool last : {true, false}) {
        const std::string after = last ? std::string("MoveTo 7 8\n") + line : std::string(line) + "MoveTo 7 8\n";
        for (const Played& p : PlayBothWays("SetClipWindow 0 0 1279 1023\n" + after)) {
          ASSERT_EQ(p.outcome.exitCode, ExitOk) << line << p.way << p.err;
          EXPECT_EQ(p.state.CurrentPosition.x, last ? x : 7) << line << p.way;
          EXPECT_EQ(p.state.CurrentPosition.y, last ? y : 8) << line << p.way;
        }
      }
    }
  }
}

// A spelling the full way refuses is refused with its message, whether the
// short way reads it as it goes (up to nine decimal digits) or hands it on;
// a dword takes its whole range on the short way too.
TEST(PlainCalls, RefuseWhatTheFullWayRefusesAndTakeDwordsWhole) {
  const char* refused[] = {"65536",   "-32769", "123456789", "1234567890", "99999999999999999999",
                           "-",       "--1",    "+1",        "1-",         "0x",
                           "0x10000", "1\"",    "12a",       "1.5",        "-0x8001"};
  for (const char* x : refused) {
    std::string why;
    try {
      ParseInteger(x, WordMin, WordMax);
    } catch (const ScriptError& e) {
      why = e.what();
    }
    ASSERT_FALSE(why.empty()) << x;
    for (const Played& p : PlayBothWays(std::string("SetClipWindow 0 0 1279 1023\nMoveTo ") + x + " 2\nMoveTo 3 4\n")) {
      EXPECT_EQ(p.outcome.exitCode, ExitError) << x << p.way;
      EXPECT_EQ(p.err, "t.host:2: argument 1 (x) of MoveTo: " + why + "\n") << x << p.way;
    }
  }
  const struct {
    const char* spelled;
    int32_t value;
  } dwords[] = {{"4294967295", -1},       {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX},
                {"123456789", 123456789}, {"-999999999", -999999999}, {"0x80000000", INT32_MIN}};
  for (const auto& c : dwords) {
    for (const Played& p : PlayBothWays(std::string("MoveTo 0 0\nSetWorldWindow ") + c.spelled + " 0 1 1 1\n")) {
      ASSERT_EQ(p.outcome.exitCode, ExitOk) << c.spelled << p.way << p.err;
      EXPECT_EQ(p.state.WorldWindow.xmin, c.value) << c.spelled << p.way;
    }
  }
}

// The last line's entry is tried first; a name it begins, or one with more
// after it, is still its own entry: the same as each line run on its own.
TEST(PlainCalls, ANameThatStartsLikeTheLastOneIsItsOwnEntry) {
  const struct {
    const char* first;
    const char* second;
  } cases[] = {
      {"Line 0 0 10 10", "LineRel 3 4"},
      {"BoldLineRel 5 6", "BoldLine 1 2 30 40"},
      {"DrawCircle 100 100 5 5 0", "DrawCircleRel 7 8 5 5 1"},
      {"MoveTo 1 2", "MoveTo#x 3 4"},
      {"MoveTo 1 2", "MoveToo 3 4"},
      {"Line 0 0 9 9", "LineRel 1 2 3"},
      {"Line 0 0 9 9", "Line0 0 10 10"},
  };
  for (const auto& c : cases) {
    const std::string prologue = "SetClipWindow 0 0 1279 1023\n";
    Host together, apart;
    std::ostringstream out, err, outApart, errApart;
    ScriptOutcome a = RunScriptText(together, prologue + c.first + "\n" + c.second + "\nstate\n", "t.host", out, err);
    RunScriptText(apart, prologue + c.first + "\n", "t.host", outApart, errApart);
    ScriptOutcome b = RunScriptText(apart, std::string("\n\n") + c.second + "\nstate\n", "t.host", outApart, errApart);
    EXPECT_EQ(a.exitCode, b.exitCode) << c.second;
    EXPECT_EQ(out.str(), outApart.str()) << c.second;
    EXPECT_EQ(err.str(), errApart.str()) << c.second;
  }
}

// A number at the very end of a file is only what the line holds, whatever
// the file's earlier block left in the bytes after it.
TEST(PlainCalls, ANumberAtTheEndOfAFileEndsThere) {
  // A first block that ends with a whole line; the bytes after the last line
  // are then those of the block's start: "1#" right after "MoveTo 5 6".
  std::string text = "SetColor 11#\n";
  while (text.size() + 100 <= LineFile::BlockBytes) text += "#" + std::string(98, 'x') + "\n";
  text += "#" + std::string(LineFile::BlockBytes - text.size() - 2, 'x') + "\n";
  ASSERT_EQ(text.size(), LineFile::BlockBytes);
  for (const char* last : {"MoveTo 5 6", "MoveTo 5 -6", "MoveTo 5 0x6"}) {
    for (const Played& p : PlayBothWays(text + last)) {
      ASSERT_EQ(p.outcome.exitCode, ExitOk) << last << p.way << p.err;
      EXPECT_EQ(p.state.CurrentPosition.x, 5) << last << p.way;
      EXPECT_EQ(std::abs(p.state.CurrentPosition.y), 6) << last << p.way;
    }
  }
}

}  // namespace
}  // namespace sis::host
