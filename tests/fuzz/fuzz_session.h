// Runs a host script the way the fuzzer sees it and checks, call by call, what
// no input may break: the driver writes only video memory, its own DOS blocks
// and the host words a call is given; no call does more work than a bound
// proportional to the screen; XOR twice, SaveRect/RestoreRect and the cursor's
// save-under give the screen back bit for bit; and both engines give the same
// output, state and video memory. Used by the libFuzzer targets and by the
// test that replays the corpus.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sis::fuzz {

// A broken rule; the message names the line, the call and what went wrong.
class Finding : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Lines past this are not run, so one input stays a fraction of a second.
inline constexpr int MaxLines = 400;
// Work bound: memory and port accesses of one call, per pixel of the screen.
// The heaviest legal call, a dot grid of pitch 1 over the whole screen, makes
// 3 a pixel; a full-screen fill makes a quarter.
inline constexpr uint64_t AccessesPerScreenPixel = 8;
inline constexpr uint64_t ScreenPixels = 1280 * 1024;
inline constexpr uint64_t WorkBound = AccessesPerScreenPixel * ScreenPixels;

struct RunStats {
  uint64_t lines = 0;             // lines run
  uint64_t calls = 0;             // driver calls made, the checks' own included
  uint64_t maxAccesses = 0;       // the most accesses one call made
  uint64_t pendingOverBound = 0;  // calls over the bound among the figures listed as pending
  uint64_t propertyChecks = 0;    // XOR twice, save/restore and cursor checks done
};

// Native engine with every check. Throws Finding.
RunStats CheckScript(std::string_view text);

// The script on both engines, line by line: the same output, the same state
// and the same video memory, and the write check on the x86 engine too.
// Throws Finding.
RunStats CompareEngines(std::string_view text);

// Entries whose work is not yet bounded by what is visible, for which a call
// over the bound is counted rather than failed (see docs/reliability.md).
bool WorkBoundPending(std::string_view entry);

}  // namespace sis::fuzz
