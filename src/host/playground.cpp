/*
 * Runs a script on a host created for that run and turns the runner's two text streams into the
 * results the object keeps. Output is stored as one string, while the error text is split into
 * lines, each paired with the script line that LineOf reads from its prefix.
 */
#include "host/playground.h"

#include <exception>
#include <sstream>

#include "host/png.h"
#include "host/state_json.h"

namespace sis::host {
namespace {

// "script:12: message" -> 12; 0 when the message names no line.
int LineOf(const std::string& message) {
  std::string_view rest(message);
  std::string_view prefix = std::string_view(Playground::ScriptName);
  // The size test comes before the index, so a message that is only the prefix is not read past
  // its end.
  if (rest.substr(0, prefix.size()) != prefix || rest.size() <= prefix.size() || rest[prefix.size()] != ':') return 0;
  rest.remove_prefix(prefix.size() + 1);
  int line = 0;
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
    line = line * 10 + (rest[digits] - '0');
    ++digits;
  }
  // The digits count only when a colon follows: "script:12" gives 0.
  return digits > 0 && digits < rest.size() && rest[digits] == ':' ? line : 0;
}

}  // namespace

int Playground::run(std::string_view text, int lastLine) {
  std::ostringstream out, err;
  errors_.clear();
  ScriptOutcome outcome;
  try {
    Host host(EngineKind::Native);
    ScriptOptions options;
    options.lastLine = lastLine;
    outcome = RunScriptText(host, text, ScriptName, out, err, options);
    // Screen and state are copied out here because the host is destroyed when the try block ends.
    host.pc().adapter().screen(screen_);
    state_ = StateJson(host.state());
  } catch (const std::exception& e) {
    // Only a host that cannot start gets here; the runner reports the rest.
    err << ScriptName << ": " << e.what() << "\n";
    outcome.exitCode = ExitError;
    outcome.scriptError = true;
  }
  output_ = out.str();
  std::istringstream lines(err.str());
  for (std::string line; std::getline(lines, line);) {
    bool isScriptError = outcome.scriptError && line == outcome.errorMessage;
    errors_.push_back(PlaygroundError{LineOf(line), !isScriptError, line});
  }
  return outcome.exitCode;
}

std::vector<uint8_t> Playground::png() const { return EncodePng(screen_); }

// A final newline starts no further line: "a\nb\n" and "a\nb" both have 2, and empty text has 0.
int Playground::LineCount(std::string_view text) {
  int lines = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    ++lines;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace sis::host
