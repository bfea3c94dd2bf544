// The dosbox engine: the driver image runs inside DOSBox 0.74 under the DOS
// host of src/doshost. A script is played twice through the same runner: the
// first pass, on the native engine, records the calls and where the script
// looks at the state or the screen; DOSBox then plays that call list once;
// the second pass prints DOSBox's results, registers, host memory, printed
// text, data segment and video memory, as every engine's output is printed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/script.h"

namespace sis::host {

class Host;

// DOSBox 0.74 keeps the last paragraph below 640 KB for itself, so its free
// memory ends one paragraph below the emulated PC's.
inline constexpr uint16_t DosboxArenaEnd = 0x9FFF;

// A script for a DOSBox run and the host (made with EngineKind::Dosbox) that
// will print it.
struct DosboxJob {
  Host* host = nullptr;
  std::string_view text;
  std::string fileName;
  ScriptOptions options;
};

// Plays the scripts in one start of DOSBox, each on a freshly loaded driver,
// and hands every host's engine its results; RunScriptText on each host then
// prints them. Throws std::runtime_error when DOSBox is not installed, fails
// or does not finish in time.
void PrepareOnDosbox(std::span<DosboxJob> jobs);

// The DOS host program, as `sis20x doshost` writes it.
std::vector<uint8_t> DosHostProgram();

// The DOSBox configuration the engine runs with.
std::string DosboxConfig();

}  // namespace sis::host
