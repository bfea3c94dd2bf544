// The sis20x program as a user runs it: commands, options, files and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/image.h"
#include "host/script.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// What one run left behind. Status keeps -1 when the shell itself did not exit normally, so a test
// that expects 0, 1 or 2 cannot pass by accident.
struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads the whole file byte for byte. A file that cannot be opened gives an empty string, the same
// as an empty file, so a test that cares must check the size, the contents or fs::exists.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Quotes for the POSIX shell. Inside single quotes nothing can be escaped, so an embedded quote
// closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Each test works in a folder of its own, which is also the program's current directory.
class Cli : public ::testing::Test {
 protected:
  // Must stay declared before dir, which is initialised from it; members are initialised in
  // declaration order.
  TempFolder folder;
  const fs::path& dir = folder.path();

  // Writes text with its full length, NUL bytes included, replacing an earlier file of that name.
  // The temporary stream is closed at the end of its statement, so the contents are written out
  // before a program run can read them.
  fs::path file(const std::string& name, const std::string& text) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  // Runs the program in the folder. A run command that names no engine runs on
  // the suite's (SIS_ENGINE).
  CliResult run(const std::string& args, const std::string& input = "") {
    // Standard input always comes from a file, so the program never waits on a terminal; with the
    // default empty input it meets the end of input at once.
    fs::path in = file("stdin.txt", input);
    return runFrom(args, Quote(in.string()));
  }
  // Both args and input go into the shell command unquoted. That lets args hold several words and
  // its own quotes, and lets input name something other than a plain file, such as a folder; a
  // caller must quote whatever the shell should not split.
  CliResult runFrom(std::string args, const std::string& input) {
    const char* engine = std::getenv("SIS_ENGINE");
    // The blank after "run" matters: a bare "run" gets no engine and can still be tested for its
    // missing script. The option is inserted right after "run " and not appended, because in a
    // case such as "run a.host --png" the last option must stay last to be reported as lacking its
    // value.
    if (args.starts_with("run ") && args.find("--engine") == std::string::npos && engine != nullptr) {
      args.insert(4, std::string("--engine ") + engine + " ");
    }
    // Under the leak checker the emulator library's suppressed bookkeeping is
    // not counted on standard error.
    std::string command = "cd " + Quote(dir.string()) + " && LSAN_OPTIONS=\"$LSAN_OPTIONS:print_suppressions=0\" " +
                          Quote(SIS_BINARY) + " " + args + " < " + input + " > out.txt 2> err.txt";
    // The result is a wait status, not an exit code, hence the macros below. The program is the
    // last command of the && list, so its exit status becomes the shell's.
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

  // The aliases are held against the output of --help itself, so a change to the help text needs
  // no change here.
  for (const char* alias : {"help", "-h"}) {
    CliResult a = run(alias);
    EXPECT_EQ(a.status, 0) << alias;
    EXPECT_EQ(a.out, h.out) << alias;
  }
  CliResult a = run("-V");
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.out, v.out);
}

// No a.host is ever created here, yet the cases that name it expect an option or argument error:
// the command line is checked in full before the script is opened. Only the missing.host case and
// the one with control bytes get as far as the file.
TEST_F(Cli, UsageErrorsExitWith2) {
  const struct {
    const char* args;
    // The first line on standard error, without the "sis20x: " prefix and the newline.
    const char* message;
  } cases[] = {
      {"", "no command given"},
      {"draw x.host", "unknown command \"draw\""},
      {"run", "run needs a script"},
      {"run a.host b.host", "run takes one script, got a.host and b.host"},
      {"run a.host --fast", "unknown option --fast"},
      {"run a.host --png", "--png needs a file name"},
      {"run a.host --png --quiet", "--png needs a file name, not the option --quiet"},
      {"run a.host --band --time --raw r.raw", "--band needs a file name, not the option --time"},
      {"run a.host --engine --quiet", "--engine needs a name (known: native, x86, dosbox), not the option --quiet"},
      {"run a.host --x86-timeout --x86-blocks 5",
       "--x86-timeout needs a number of seconds, not the option --x86-blocks"},
      {"run a.host --engine", "--engine needs a name (known: native, x86, dosbox)"},
      {"run a.host --engine vga", "unknown engine \"vga\" (known: native, x86, dosbox)"},
      {"run a.host --x86-blocks 0", "--x86-blocks needs a count of at least 1"},
      {"run a.host --x86-blocks -5", "--x86-blocks needs a count of at least 1"},
      {"run a.host --x86-timeout", "--x86-timeout needs a number of seconds"},
      {"run a.host --x86-timeout 1.5", "--x86-timeout needs a number of seconds"},
      {"entries all", "entries takes no arguments"},
      {"image", "image takes -o FILE"},
      {"image out.exe", "image takes -o FILE"},
      {"run missing.host", "cannot read missing.host: No such file or directory"},
      {"run 'a\x1B[2J\x07.host'", "cannot read a\\x1B[2J\\x07.host: No such file or directory"},
  };
  for (const auto& c : cases) {
    CliResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    // Compares the first line only, with its newline, so the message must be complete but more
    // lines may follow it.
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
  // Both bounds lie far above what these four calls need, so they must leave the output unchanged.
  CliResult bounded = run("run a.host --engine x86 --x86-blocks 100000000 --x86-timeout 600");
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(bounded.status, 0) << bounded.err;
  EXPECT_EQ(bounded.out, plain.out);
}

TEST_F(Cli, EntriesListsTheSlots) {
  CliResult r = run("entries");
  EXPECT_EQ(r.status, 0);
  // The expected text comes from the library function, so this checks that the command prints the
  // listing unaltered, not that the listing is right.
  EXPECT_EQ(r.out, sis::host::EntryListing());
}

TEST_F(Cli, ImageWritesTheDriverImage) {
  CliResult r = run("image -o driver.exe");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string bytes = ReadText(dir / "driver.exe");
  std::vector<uint8_t> want = sis::host::DriverImage();
  // Compared as unsigned bytes, since char may be signed. The MZ check below is independent of
  // DriverImage: it is the signature that opens a DOS executable.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), want);
  EXPECT_TRUE(bytes.starts_with("MZ"));
}

TEST_F(Cli, RunPrintsTheOutputLinesAndExitsWith0) {
  file("a.host", "OpenGraphics 1  # open\nGetScale\nGetMaxXY\n");
  CliResult r = run("run a.host");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string open = "OpenGraphics ax=0 status=0 band=";
  // An assertion and not an expectation, because the substr calls below count from the end of this
  // prefix and throw when the output is shorter than that.
  ASSERT_TRUE(r.out.starts_with(open)) << r.out;
  // The band value is checked for its form only: five characters, namely four upper-case
  // hexadecimal digits and the newline. The first character that is not a digit must therefore be
  // at index 4.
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

// A script longer than the blocks it is read in: every line runs and an error
// names its line, from a file as from standard input, with or without a
// newline at the end. Native only: it is the reading that is tested.
TEST_F(Cli, ALongScriptRunsWholeFromAFileAndFromStandardInput) {
  std::string script;
  // About 13 bytes a line, so roughly 390 KB in all. MoveTo prints nothing, which leaves
  // GetScale's line as the whole expected output.
  for (int i = 0; i < 30000; ++i) script += "MoveTo " + std::to_string(i % 1280) + " 2\n";
  script += "GetScale\nBogus";
  file("long.host", script);
  const std::string error = ":30002: unknown entry or directive \"Bogus\"\n";
  CliResult r = run("run long.host --engine native --time");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "GetScale ax=1\n");
  // The count equals the error's line number only by coincidence: 30,000 MoveTo calls, one
  // GetScale and the handshake make 30,002, while Bogus is never called.
  EXPECT_TRUE(r.err.starts_with("long.host" + error + "time calls=30002 ")) << r.err;
  r = run("run - --engine native", script);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "GetScale ax=1\n");
  EXPECT_EQ(r.err, "<stdin>" + error);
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
  EXPECT_EQ(r.err, "bad.host:5: WorldLine takes 6 arguments (x1, y1, x2, y2, width, kind), got 5\n");
  std::string raw = ReadText(dir / "s.raw");
  // The raw file holds one byte a pixel, row by row from the top: 1280 x 1024 bytes.
  ASSERT_EQ(raw.size(), 1280u * 1024u);
  EXPECT_EQ(raw.substr(0, 11), std::string(10, '\x0F') + '\0');
  // Searches from the eleventh byte on, so no pixel beyond the ten of the line has the value 15.
  EXPECT_EQ(raw.find('\x0F', 10), std::string::npos);
  EXPECT_TRUE(ReadText(dir / "s.png").starts_with("\x89PNG\r\n\x1A\n"));
  EXPECT_EQ(ReadText(dir / "s.band").size(), 16384u);
}

TEST_F(Cli, BandWithoutABandBufferWritesNothingAndSaysSo) {
  file("n.host", "GetScale\n");
  CliResult r = run("run n.host --band b.bin");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(dir / "b.bin"));
  // Only a note: the exit status stays 0, and --quiet drops it.
  EXPECT_EQ(r.err,
            "sis20x: note: no BandBuffer is allocated, so b.bin is not written (OpenGraphics or AllocateResources "
            "allocates one)\n");
  r = run("run n.host --band b.bin --quiet");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(Cli, PngLinesArePathsFromTheCurrentDirectory) {
  // The folder has to exist beforehand; the program reports a path in a folder that does not exist
  // as an error.
  fs::create_directories(dir / "pics");
  file("p.host", std::string(DrawTopLine) + "png pics/mid.png\nFillRect 0 0 1279 1023\n");
  CliResult r = run("run p.host --png end.png");
  EXPECT_TRUE(fs::exists(dir / "pics" / "mid.png")) << r.err;
  EXPECT_TRUE(fs::exists(dir / "end.png"));
}

TEST_F(Cli, AFolderIsNoScript) {
  fs::create_directories(dir / "sub");
  CliResult r = run("run sub --png s.png");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "sis20x: cannot read sub: Is a directory\n");
  EXPECT_EQ(r.out, "");
  // A script that could not be read at all leaves no output files, unlike one that stops at an
  // error halfway.
  EXPECT_FALSE(fs::exists(dir / "s.png"));
  // Calls runFrom directly, because run would redirect from its own stdin.txt. The shell opens the
  // folder as standard input, and the error shows when the program reads from it.
  r = runFrom("run -", "sub");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "sis20x: cannot read <stdin>: Is a directory\n");
}

TEST_F(Cli, AFileThatCannotBeWrittenGivesTheReason) {
  file("w.host", DrawTopLine);
  fs::create_directories(dir / "sub");
  CliResult r = run("run w.host --quiet --raw nowhere/s.raw --png sub --band nowhere/b.bin");
  EXPECT_EQ(r.status, 2);
  // One failed file does not keep the others from being tried. The messages come in the order png,
  // raw, band, whatever the order of the options.
  EXPECT_EQ(r.err,
            "sis20x: cannot write sub: Is a directory\n"
            "sis20x: cannot write nowhere/s.raw: No such file or directory\n"
            "sis20x: cannot write nowhere/b.bin: No such file or directory\n");
  r = run("image -o nowhere/d.exe");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "sis20x: cannot write nowhere/d.exe: No such file or directory\n");
  file("p.host", "png nowhere/x.png\n");
  r = run("run p.host");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "p.host:1: cannot write nowhere/x.png: No such file or directory\n");
}

// What a script holds reaches the terminal only as escapes, and the message is whole.
TEST_F(Cli, ControlBytesFromTheScriptAreEscapedInMessages) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL, at which a plain literal would end when converted to a string. The
  // literal is split because \0 followed by 2 would be read as the single octal escape \02.
  file("c.host",
       "SetColor 1\0"s
       "2\n");
  CliResult r = run("run c.host");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "c.host:1: argument 1 (color) of SetColor: \"1\\x002\" is not an integer\n");
  file("e.host", "MoveTo 1 2\nSetColor \x1B]0;pwned\x07\x1B[2J\nSetColor 3\n");
  r = run("run e.host");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "e.host:2: argument 1 (color) of SetColor: \"\\x1B]0;pwned\\x07\\x1B[2J\" is not an integer\n");
  // The leading byte-order mark is skipped, so GetScale is recognised. In the second line the
  // valid UTF-8 pair C3 A9 is printed as it is, while the lone E9, which is not valid UTF-8, is
  // escaped.
  file("u.host", "\xEF\xBB\xBFGetScale\n\xC3\xA9t\xE9\n");
  r = run("run u.host");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "GetScale ax=1\n");
  EXPECT_EQ(r.err, "u.host:2: unknown entry or directive \"\xC3\xA9t\\xE9\"\n");
}

TEST_F(Cli, NotesAScriptThatDrawsBeforeSettingTheClipWindow) {
  file("b.host", "OpenGraphics 1\nSetColor 12\nLine 0 0 1279 1023\nexpect pixel 640 512 12\n");
  CliResult r = run("run b.host");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "b.host:4: expect pixel 640 512 12 failed: the pixel is 0\n"
            "b.host:3: note: 1 drawing call ran before any SetClipWindow, in the driver's first clip window, the "
            "single point 0,0; add \"SetClipWindow 0 0 1279 1023\" before line 3 to draw on the whole screen\n");
  r = run("run b.host --quiet");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "b.host:4: expect pixel 640 512 12 failed: the pixel is 0\n");
}

TEST_F(Cli, TimeReportsCallsAndMilliseconds) {
  file("t.host", std::string(DrawTopLine));
  CliResult r = run("run t.host --time --quiet");
  EXPECT_EQ(r.status, 0) << r.err;
  unsigned long long calls = 0;
  double driverMs = -1, totalMs = -1;
  char end = 0;
  // The trailing %c takes the character after the last number, so four conversions prove that the
  // line goes on after total_ms, and end shows that a newline follows directly.
  ASSERT_EQ(
      std::sscanf(r.err.c_str(), "time calls=%llu driver_ms=%lf total_ms=%lf%c", &calls, &driverMs, &totalMs, &end), 4)
      << r.err;
  EXPECT_EQ(end, '\n');
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
  EXPECT_EQ(calls, 5u);  // the handshake and four entries
  EXPECT_GE(driverMs, 0);
  EXPECT_GE(totalMs, driverMs);
}

// The commands the README, the docs and the examples' headers show, run as
// written from a folder laid out like the repository's (the program on the
// PATH, as the install puts it): the lines of the docs' code blocks and of the
// examples' comments that start with the program's name. Commands with a
// placeholder (SCRIPT, NAME, my.host) and synopses are left out.
TEST_F(Cli, TheCommandsTheDocsShowRunAsWritten) {
  const fs::path root = SIS_SOURCE_DIR;
  std::vector<fs::path> sources = {root / "README.md"};
  for (const fs::path& folder : {root / "docs", root / "examples"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string ext = entry.path().extension().string();
      if (ext == ".md" || ext == ".host") sources.push_back(entry.path());
    }
  }
  // A link and not a copy: examples/ here is the real folder, so a documented command that writes
  // should write somewhere else. docs/images below is a fresh folder, and pictures written there
  // go away with the test's own.
  fs::create_directory_symlink(root / "examples", dir / "examples");
  fs::create_directories(dir / "docs" / "images");
  int ran = 0;
  for (const fs::path& source : sources) {
    std::istringstream text(ReadText(source));
    const bool markdown = source.extension() == ".md";
    bool inCode = false;  // in markdown only the lines of a code block are commands
    for (std::string line; std::getline(text, line);) {
      if (markdown && line.starts_with("```")) inCode = !inCode;
      if (markdown && !inCode) continue;
      // Skips the comment sign and indentation, so "# sis20x run ..." in an example's header
      // counts as a command. The 7 used below is the length of "sis20x " with its blank.
      size_t start = line.find_first_not_of("# \t");
      if (start == std::string::npos || line.compare(start, 7, "sis20x ") != 0) continue;
      std::string command = line.substr(start + 7);
      if (size_t comment = command.find(" #"); comment != std::string::npos) command.resize(comment);
      while (!command.empty() && command.back() == ' ') command.pop_back();
      std::istringstream words(command);
      // Brackets and bars mark a synopsis. A command with a real pipe or an input redirection is
      // left out by the same test.
      bool placeholder = command.find_first_of("[|<") != std::string::npos;
      for (std::string w; words >> w;) {
        if (w == "SCRIPT" || w == "FILE" || w == "NAME" || w.find("NAME.") != std::string::npos) placeholder = true;
        // Script names are looked up from the test's folder, so examples/ paths resolve through
        // the link and names made up for the docs are skipped.
        if (w.ends_with(".host") && !fs::exists(dir / w)) placeholder = true;
      }
      if (placeholder) continue;
      CliResult r = run(command);
      EXPECT_EQ(r.status, 0) << source.filename() << ": sis20x " << command << "\n" << r.err;
      // Standard error must be empty too, so a documented command that merely causes a note fails.
      EXPECT_EQ(r.err, "") << source.filename() << ": sis20x " << command;
      ++ran;
    }
  }
  // Guards the filter above: if a change to it or to the docs' layout made it skip nearly
  // everything, the loop would otherwise pass without having run a command.
  EXPECT_GE(ran, 12) << "every example's header shows its command";
}

}  // namespace
