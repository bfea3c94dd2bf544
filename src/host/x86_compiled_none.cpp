// No blocks of the image compiled ahead of time: a build without them
// (SIS_X86_AOT=OFF), and sis_x86_aot itself. Every block runs on the
// interpreter's handlers.
#include "host/x86_compiled.h"

namespace sis::host::x86 {
const CompiledPart CompiledParts[1] = {};
const size_t CompiledPartCount = 0;
}  // namespace sis::host::x86
