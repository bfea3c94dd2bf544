// sis20x: runs host scripts on the emulated PC, lists the entries and writes
// the driver image.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"
#include "host/host.h"
#include "host/image.h"
#include "host/messages.h"
#include "host/png.h"
#include "host/script.h"

namespace {

using sis::host::ExitError;
using sis::host::ExitOk;
using sis::host::MessageText;

// Goes to standard error after a usage error, and to standard output ahead of Details when help is
// asked for.
constexpr const char* Synopsis =
    "usage: sis20x run SCRIPT [--png FILE] [--raw FILE] [--band FILE] [--quiet] [--time] [--engine NAME]\n"
    "                  [--x86-blocks COUNT] [--x86-timeout SECONDS]\n"
    "       sis20x entries\n"
    "       sis20x image -o FILE\n"
    "       sis20x --help | --version\n";
constexpr const char* Details =
    "\n"
    "run      runs the host script SCRIPT (- for standard input) on the emulated PC\n"
    "  --png FILE     at the end, write the screen as a PNG\n"
    "  --raw FILE     at the end, write the screen as 1280 x 1024 bytes, one a pixel\n"
    "  --band FILE    at the end, write the 16384 bytes of the BandBuffer\n"
    "  --quiet        print nothing but errors and failed expectations\n"
    "  --time         print the number of calls and the time spent on standard error\n"
    "  --engine NAME  the engine that runs the driver: native (default), x86, or\n"
    "                 dosbox (the image inside DOSBox 0.74, see docs/dosbox.md)\n"
    "  --x86-blocks COUNT     on the x86 engine, a call that runs more than COUNT\n"
    "                 blocks of code is stopped as one that never returns\n"
    "                 (default 2^32)\n"
    "  --x86-timeout SECONDS  on the x86 engine, a call that runs longer than\n"
    "                 SECONDS is stopped as one that never returns (default 0: no limit)\n"
    "entries  lists the 52 slots: number, name, arguments in push order (in\n"
    "         parentheses those the harness supplies), bytes removed, result\n"
    "image    writes the driver image, a DOS MZ executable, to FILE\n"
    "help, -h the same as --help; -V the same as --version\n"
    "\n"
    "Exit status: 0 every line ran, 1 an expectation failed, 2 a usage or script error.\n";

// Every engine a run can choose, by the name the command line uses.
struct EngineChoice {
  const char* name;
  sis::host::EngineKind kind;
};
// FindEngine searches this table and KnownEngines lists it, so an engine added here is both
// accepted and named in the error messages.
constexpr EngineChoice Engines[] = {
    {"native", sis::host::EngineKind::Native},
    {"x86", sis::host::EngineKind::X86},
    {"dosbox", sis::host::EngineKind::Dosbox},
};

std::string KnownEngines() {
  std::string names;
  // The separator goes before every name but the first, giving "native, x86, dosbox".
  for (const EngineChoice& e : Engines) names += (names.empty() ? "" : ", ") + std::string(e.name);
  return names;
}

// The match is exact, case included; an unknown name gives nullopt, and the caller words the
// error.
std::optional<sis::host::EngineKind> FindEngine(std::string_view name) {
  for (const EngineChoice& e : Engines) {
    if (name == e.name) return e.kind;
  }
  return std::nullopt;
}

// Returns the exit status as well as printing, so a caller can end with "return UsageError(...)".
int UsageError(const std::string& message) {
  std::cerr << "sis20x: " << MessageText(message) << "\n" << Synopsis;
  return ExitError;
}

void PrintError(const std::exception& e) { std::cerr << "sis20x: " << MessageText(e.what()) << "\n"; }

// Only a FileError is reported here and turned into false. Any other exception passes through to
// the handlers in Run and ImageCommand.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  try {
    sis::host::WriteFileBytes(path, bytes);
    return true;
  } catch (const sis::host::FileError& e) {
    PrintError(e);
    return false;
  }
}

// What the command line asked for. An empty png, raw or band means that output is not wanted,
// which is why RunCommand refuses an empty file name.
struct RunOptions {
  std::string script;
  std::string png, raw, band;
  bool quiet = false;
  bool time = false;
  sis::host::EngineKind engine = sis::host::EngineKind::Native;
  uint64_t x86Blocks = sis::host::DefaultBlockLimit;
  uint64_t x86TimeoutSeconds = 0;
};

// A count for an option: decimal digits only, at least 1 unless zero is allowed.
std::optional<uint64_t> ParseCount(const std::string& text, bool zeroAllowed) {
  // Eighteen digits are at most 999999999999999999, below 2^64, so stoull cannot go out of range.
  // The digit test also keeps out signs and spaces, which stoull would accept: "-1" would wrap to
  // a huge count.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  uint64_t v = std::stoull(text);
  if (v == 0 && !zeroAllowed) return std::nullopt;
  return v;
}

// The files asked for, written from the screen and memory as the run left them.
bool WriteOutputs(sis::host::Host& host, const RunOptions& o) {
  // A failed output clears ok but does not stop the others, so each file asked for is still tried.
  bool ok = true;
  if (!o.png.empty() || !o.raw.empty()) {
    std::vector<uint8_t> screen;
    host.pc().adapter().screen(screen);
    if (!o.png.empty()) {
      try {
        sis::host::WritePng(o.png, screen);
      } catch (const std::exception& e) {
        PrintError(e);
        ok = false;
      }
    }
    // WriteFile stands left of && so that it runs even when the PNG has already failed.
    if (!o.raw.empty()) ok = WriteFile(o.raw, screen) && ok;
  }
  if (!o.band.empty()) {
    constexpr uint32_t BandBufferBytes = 16384;
    uint16_t segment = host.state().BandBuffer.segment;
    if (segment == 0) {
      // Not an error: a script may well release the buffer or never need one.
      if (!o.quiet) {
        std::cerr << "sis20x: note: no BandBuffer is allocated, so " << MessageText(o.band)
                  << " is not written (OpenGraphics or AllocateResources allocates one)\n";
      }
    } else {
      std::vector<uint8_t> band(BandBufferBytes);
      // FarPtr takes the offset first, then the segment. The offsets run from 0 to 16383, so the
      // cast to 16 bits loses nothing.
      for (uint32_t i = 0; i < BandBufferBytes; ++i) {
        band[i] = host.read8(sis::FarPtr{static_cast<uint16_t>(i), segment});
      }
      ok = WriteFile(o.band, band) && ok;
    }
  }
  return ok;
}

int Run(const RunOptions& o) {
  // The clock starts before the script is opened, so total_ms also covers making the host and
  // writing the output files, while driver_ms comes from the host's own count.
  auto start = std::chrono::steady_clock::now();
  const bool fromStdin = o.script == "-";
  const std::string name = fromStdin ? "<stdin>" : o.script;
  std::optional<sis::host::LineFile> file;
  try {
    // Opened before the host is made, so a script that cannot be read ends the run without
    // starting an engine.
    file.emplace(o.script, fromStdin, name);
  } catch (const sis::host::FileError& e) {
    PrintError(e);
    return ExitError;
  }

  int status = ExitOk;
  try {
    sis::host::Host host(o.engine);
    host.timeCalls(o.time);
    host.engine().setBlockLimit(o.x86Blocks);
    // Seconds times a million. RunCommand caps the seconds at 31622400, so the product is at most
    // 31622400000000 and fits; 0 stays 0, meaning no limit.
    host.engine().setCallTimeout(o.x86TimeoutSeconds * 1'000'000);
    sis::host::ScriptOptions options;
    options.quiet = o.quiet;
    status = sis::host::RunScriptFile(host, *file, name, std::cout, std::cerr, options).exitCode;
    std::cout.flush();
    // The outputs are written even when an expectation failed, and a failure to write replaces the
    // script's own status.
    if (!WriteOutputs(host, o)) status = ExitError;
    if (o.time) {
      double totalMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      char line[128];
      std::snprintf(line, sizeof line, "time calls=%llu driver_ms=%.3f total_ms=%.3f",
                    static_cast<unsigned long long>(host.callCount()), host.driverSeconds() * 1000.0, totalMs);
      std::cerr << line << "\n";
    }
  } catch (const std::exception& e) {
    PrintError(e);
    return ExitError;
  }
  return status;
}

// Reads the arguments from left to right and starts the run only when all of them are good, so a
// mistake at the end still prevents any drawing or writing. An option given twice keeps its last
// value.
int RunCommand(const std::vector<std::string>& args) {
  RunOptions o;
  bool haveScript = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option where the value should be is the value left out (a file
    // whose name starts with "--" is still reachable as ./--name).
    std::string option;
    // Takes the next argument and moves i past it, so the loop does not see it again. On failure i
    // stays put, and option is set only if another option stood in the value's place. A single
    // dash is allowed: "--png -x" writes to a file named -x.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      if (args[i + 1].starts_with("--")) {
        option = args[i + 1];
        return false;
      }
      into = args[++i];
      return true;
    };
    // With "--png --quiet" the message reads "--png needs a file name, not the option --quiet";
    // with nothing after "--png" it stops at "name".
    auto missing = [&](const std::string& message) {
      return UsageError(option.empty() ? message : message + ", not the option " + option);
    };
    if (a == "--png" || a == "--raw" || a == "--band") {
      std::string& into = a == "--png" ? o.png : a == "--raw" ? o.raw : o.band;
      if (!value(into) || into.empty()) return missing(a + " needs a file name");
    } else if (a == "--engine") {
      std::string engine;
      if (!value(engine)) return missing("--engine needs a name (known: " + KnownEngines() + ")");
      std::optional<sis::host::EngineKind> kind = FindEngine(engine);
      if (!kind) return UsageError("unknown engine \"" + engine + "\" (known: " + KnownEngines() + ")");
      o.engine = *kind;
    } else if (a == "--x86-blocks" || a == "--x86-timeout") {
      bool blocks = a == "--x86-blocks";
      std::string text;
      // A missing value and a malformed one both end as nullopt and share one message below. Zero
      // is accepted for the timeout, where it means no limit, but not for the block count.
      std::optional<uint64_t> v = value(text) ? ParseCount(text, !blocks) : std::nullopt;
      // Seconds beyond a year are no limit anyone means; keep the product in range.
      if (!v || (!blocks && *v > 366ull * 24 * 3600))
        return missing(a + (blocks ? " needs a count of at least 1" : " needs a number of seconds"));
      (blocks ? o.x86Blocks : o.x86TimeoutSeconds) = *v;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--time") {
      o.time = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("unknown option " + a);
    } else if (haveScript) {
      return UsageError("run takes one script, got " + o.script + " and " + a);
    } else {
      o.script = a;
      haveScript = true;
    }
  }
  if (!haveScript) return UsageError("run needs a script");
  return Run(o);
}

int ImageCommand(const std::vector<std::string>& args) {
  // Exactly two arguments, with -o first; unlike run, no other order is taken.
  if (args.size() != 2 || args[0] != "-o" || args[1].empty()) return UsageError("image takes -o FILE");
  try {
    // WriteFile reports its own file errors, so the handler below is for what DriverImage or the
    // write throws beyond those.
    return WriteFile(args[1], sis::host::DriverImage()) ? ExitOk : ExitError;
  } catch (const std::exception& e) {
    PrintError(e);
    return ExitError;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("no command given");
  const std::string command = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // Help and version look only at the first word and ignore what follows. After "run", "--help" is
  // an unknown option.
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << Synopsis << Details;
    return ExitOk;
  }
  if (command == "--version" || command == "-V") {
    std::cout << "sis20x " << SIS_VERSION << "\n";
    return ExitOk;
  }
  if (command == "run") return RunCommand(rest);
  if (command == "entries") {
    if (!rest.empty()) return UsageError("entries takes no arguments");
    std::cout << sis::host::EntryListing();
    return ExitOk;
  }
  if (command == "image") return ImageCommand(rest);
  return UsageError("unknown command \"" + command + "\"");
}
