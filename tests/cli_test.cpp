// The sis20x program as a user runs it: commands, options, files and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/image.h"
#include "host/script.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Each test works in a folder of its own, which is also the program's current directory.
class Cli : public ::testing::Test {
 protected:
  TempFolder folder;
  const fs::path& dir = folder.path();

  fs::path file(const std::string& name, const std::string& text) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  CliResult run(const std::string& args, const std::string& input = "") {
    fs::path in = file("stdin.txt", input);
    std::string command = "cd " + Quote(dir.string()) + " && " + Quote(SIS_BINARY) + " " + args + " < " +
                          Quote(in.string()) + " > out.txt 2> err.txt";
    int raw = std::system(command.c_str());
    CliResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadText(dir / "out.txt");
    r.err = ReadText(dir / "err.txt");
    return r;
  }

};

// A screen with a short white line along the top row.
constexpr const char* DrawTopLine =
    "OpenGraphics 1\n"
    "SetClipWindow 0 0 1279 1023\n"
    "SetColor 15\n"
    "Line 0 0 9 0\n";

TEST_F(Cli, VersionAndHelp) {
  CliResult v = run("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("sis20x ") + SIS_VERSION + "\n");

  CliResult h = run("--help");
  EXPECT_EQ(h.status, 0);
  EXPECT_TRUE(h.out.starts_with("usage: sis20x run SCRIPT")) << h.out;
  for (const char* word : {"--png", "--raw", "--band", "--quiet", "--time", "--engine", "entries", "image -o"}) {
    EXPECT_NE(h.out.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(h.err, "");
}

TEST_F(Cli, UsageErrorsExitWith2) {
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"", "no command given"},
      {"draw x.host", "unknown command \"draw\""},
      {"run", "run needs a script"},
      {"run a.host b.host", "run takes one script, got a.host and b.host"},
      {"run a.host --fast", "unknown option --fast"},
      {"run a.host --png", "--png needs a file name"},
      {"run a.host --engine", "--engine needs a name (known: native, x86)"},
      {"run a.host --engine vga", "unknown engine \"vga\" (known: native, x86)"},
      {"run a.host --x86-blocks 0", "--x86-blocks needs a count of at least 1"},
      {"run a.host --x86-blocks -5", "--x86-blocks needs a count of at least 1"},
      {"run a.host --x86-timeout", "--x86-timeout needs a number of seconds"},
      {"run a.host --x86-timeout 1.5", "--x86-timeout needs a number of seconds"},
      {"entries all", "entries takes no arguments"},
      {"image", "image takes -o FILE"},
      {"image out.exe", "image takes -o FILE"},
      {"run missing.host", "cannot read missing.host"},
  };
  for (const auto& c : cases) {
    CliResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_TRUE(r.err.starts_with(std::string("sis20x: ") + c.message + "\n")) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

// The x86 engine's bounds on one call: a call that outruns them is a script
// error; within them the run is as without them.
TEST_F(Cli, X86CallBoundsStopALongCallAsAScriptError) {
  file("a.host", DrawTopLine);
  CliResult stopped = run("run a.host --engine x86 --x86-blocks 1000");
  EXPECT_EQ(stopped.status, 2);
  EXPECT_NE(stopped.err.find("a.host:1: OpenGraphics: did not return within 1000 blocks of code; stopped at "),
            std::string::npos)
      << stopped.err;
  CliResult plain = run("run a.host --engine x86");
  CliResult bounded = run("run a.host --engine x86 --x86-blocks 100000000 --x86-timeout 600");
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(bounded.status, 0) << bounded.err;
  EXPECT_EQ(bounded.out, plain.out);
}

TEST_F(Cli, EntriesListsTheSlots) {
  CliResult r = run("entries");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, sis::host::EntryListing());
}

TEST_F(Cli, ImageWritesTheDriverImage) {
  CliResult r = run("image -o driver.exe");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string bytes = ReadText(dir / "driver.exe");
  std::vector<uint8_t> want = sis::host::DriverImage();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), want);
  EXPECT_TRUE(bytes.starts_with("MZ"));
}

TEST_F(Cli, RunPrintsTheOutputLinesAndExitsWith0) {
  file("a.host", "OpenGraphics 1  # open\nGetScale\nGetMaxXY\n");
  CliResult r = run("run a.host");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string open = "OpenGraphics ax=0 status=0 band=";
  ASSERT_TRUE(r.out.starts_with(open)) << r.out;
  std::string band = r.out.substr(open.size(), 5);
  EXPECT_TRUE(band.size() == 5 && band[4] == '\n' && band.find_first_not_of("0123456789ABCDEF") == 4) << band;
  EXPECT_EQ(r.out.substr(open.size() + 5), "GetScale ax=1\nGetMaxXY x=1279 y=1023\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Cli, RunReadsStandardInputForDash) {
  CliResult r = run("run - --engine native", "GetMaxXY\nexpect pixel 0 0 0\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "GetMaxXY x=1279 y=1023\n");
}

TEST_F(Cli, FailedExpectationsExitWith1AndTheRunGoesOn) {
  file("e.host", std::string(DrawTopLine) + "expect count 15 10\nexpect pixel 10 0 15\nexpect count 15 11\nGetScale\n");
  CliResult r = run("run e.host");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "e.host:6: expect pixel 10 0 15 failed: the pixel is 0\n"
            "e.host:7: expect count 15 11 failed: 10 pixels have value 15\n");
  EXPECT_TRUE(r.out.ends_with("GetScale ax=1\n")) << r.out;
}

TEST_F(Cli, QuietPrintsOnlyErrors) {
  file("q.host", "GetMaxXY\nstate\nexpect pixel 0 0 3\n");
  CliResult r = run("run q.host --quiet");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "q.host:3: expect pixel 0 0 3 failed: the pixel is 0\n");
}

TEST_F(Cli, AScriptErrorStopsTheRunAndStillWritesTheFiles) {
  file("bad.host", std::string(DrawTopLine) + "WorldLine 1 2 3 4 5\nFillRect 0 0 1279 1023\n");
  CliResult r = run("run bad.host --png s.png --raw s.raw --band s.band");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "bad.host:5: WorldLine takes 6 arguments, got 5\n");
  std::string raw = ReadText(dir / "s.raw");
  ASSERT_EQ(raw.size(), 1280u * 1024u);
  EXPECT_EQ(raw.substr(0, 11), std::string(10, '\x0F') + '\0');
  EXPECT_EQ(raw.find('\x0F', 10), std::string::npos);
  EXPECT_TRUE(ReadText(dir / "s.png").starts_with("\x89PNG\r\n\x1A\n"));
  EXPECT_EQ(ReadText(dir / "s.band").size(), 16384u);
}

TEST_F(Cli, BandWithoutABandBufferWritesNothing) {
  file("n.host", "GetScale\n");
  CliResult r = run("run n.host --band b.bin");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(dir / "b.bin"));
  EXPECT_NE(r.err.find("no BandBuffer"), std::string::npos) << r.err;
}

TEST_F(Cli, PngLinesArePathsFromTheCurrentDirectory) {
  fs::create_directories(dir / "pics");
  file("p.host", std::string(DrawTopLine) + "png pics/mid.png\nFillRect 0 0 1279 1023\n");
  CliResult r = run("run p.host --png end.png");
  EXPECT_TRUE(fs::exists(dir / "pics" / "mid.png")) << r.err;
  EXPECT_TRUE(fs::exists(dir / "end.png"));
}

TEST_F(Cli, TimeReportsCallsAndMilliseconds) {
  file("t.host", std::string(DrawTopLine));
  CliResult r = run("run t.host --time --quiet");
  EXPECT_EQ(r.status, 0) << r.err;
  unsigned long long calls = 0;
  double driverMs = -1, totalMs = -1;
  char end = 0;
  ASSERT_EQ(
      std::sscanf(r.err.c_str(), "time calls=%llu driver_ms=%lf total_ms=%lf%c", &calls, &driverMs, &totalMs, &end), 4)
      << r.err;
  EXPECT_EQ(end, '\n');
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
  EXPECT_EQ(calls, 5u);  // the handshake and four entries
  EXPECT_GE(driverMs, 0);
  EXPECT_GE(totalMs, driverMs);
}

}  // namespace
