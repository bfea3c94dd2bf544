// A build without the image's blocks compiled ahead of time (SIS_X86_AOT=OFF):
// every block runs on the interpreter's handlers.
#include "host/x86_compiled.h"

namespace sis::host::x86 {
const CompiledPart CompiledParts[1] = {};
const size_t CompiledPartCount = 0;
}  // namespace sis::host::x86
