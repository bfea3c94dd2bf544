// The session behind the browser page: runs a script, or its first lines, on a
// fresh native host with the same runner the sis20x program uses, and keeps
// what the page shows of that run: the output lines, the errors with their
// lines, the screen, the drawing state and the screen as a PNG.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/script.h"

namespace sis::host {

struct PlaygroundError {
  int line = 0;              // the script line it names (0: none, e.g. a failed handshake)
  bool expectation = false;  // a failed expectation, after which the run went on
  std::string message;       // as the sis20x program prints it, "script:LINE: ..."
};

class Playground {
 public:
  static constexpr const char* ScriptName = "script";

  // Runs lines 1 to lastLine of the text (every line for AllLines) on a new
  // host, so the result is the whole run as it stood after that line. Returns
  // the exit status the sis20x program would give for the same lines.
  int run(std::string_view text, int lastLine = ScriptOptions::AllLines);

  // The output lines of the last run, each ending in a newline.
  const std::string& output() const { return output_; }
  // Script errors and failed expectations of the last run, in line order.
  const std::vector<PlaygroundError>& errors() const { return errors_; }
  // The screen after the last run: 1280 x 1024 pixel values, row 0 first (all
  // zero before the first run).
  const std::vector<uint8_t>& screen() const { return screen_; }
  // The drawing state after the last run, as the `state` line prints it.
  const std::string& stateJson() const { return state_; }
  // The screen as the PNG that `sis20x run --png` writes of it.
  std::vector<uint8_t> png() const;

  // The number of lines a script text has, as the runner counts them.
  static int LineCount(std::string_view text);

 private:
  std::string output_;
  std::vector<PlaygroundError> errors_;
  std::vector<uint8_t> screen_ =
      std::vector<uint8_t>(size_t{platform::Adapter::ScreenWidth} * platform::Adapter::ScreenHeight);
  std::string state_;
};

}  // namespace sis::host
