// The runner's short way for plain calls and its reused tokens: the same
// tokens, values and calls as the full way, whatever came on the lines before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/script.h"

namespace sis::host {
namespace {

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
      std::string text = std::string("SetClipWindow 0 0 1279 1023\n") + line;
      Host host;
      std::ostringstream out, err;
      ScriptOutcome o = RunScriptText(host, text, "t.host", out, err);
      auto x = static_cast<int16_t>(ParseInteger(c.x, WordMin, WordMax));
      auto y = static_cast<int16_t>(ParseInteger(c.y, WordMin, WordMax));
      ASSERT_EQ(o.exitCode, ExitOk) << line << err.str();
      EXPECT_EQ(host.state().CurrentPosition.x, x) << line;
      EXPECT_EQ(host.state().CurrentPosition.y, y) << line;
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
    std::string text = std::string("SetClipWindow 0 0 1279 1023\nMoveTo ") + x + " 2\nMoveTo 3 4\n";
    Host host;
    std::ostringstream out, err;
    ScriptOutcome o = RunScriptText(host, text, "t.host", out, err);
    std::string why;
    try {
      ParseInteger(x, WordMin, WordMax);
    } catch (const ScriptError& e) {
      why = e.what();
    }
    ASSERT_FALSE(why.empty()) << x;
    EXPECT_EQ(o.exitCode, ExitError) << x;
    EXPECT_EQ(err.str(), "t.host:2: argument 1 (x) of MoveTo: " + why + "\n") << x;
  }
  const struct {
    const char* spelled;
    int32_t value;
  } dwords[] = {{"4294967295", -1},       {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX},
                {"123456789", 123456789}, {"-999999999", -999999999}, {"0x80000000", INT32_MIN}};
  for (const auto& c : dwords) {
    std::string text = std::string("SetWorldWindow ") + c.spelled + " 0 1 1 1\n";
    Host host;
    std::ostringstream out, err;
    ASSERT_EQ(RunScriptText(host, text, "t.host", out, err).exitCode, ExitOk) << c.spelled << err.str();
    EXPECT_EQ(host.state().WorldWindow.xmin, c.value) << c.spelled;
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

}  // namespace
}  // namespace sis::host
