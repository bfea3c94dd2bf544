// The offsets in the real-mode image's code of its labelled window runs,
// generated from the link's symbols (cmake/ImageSymbols.cmake; the labels
// are in src/realmode/machine.h). The x86 engine hooks them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sis::host {

extern const uint32_t RealModeWindowStoreRuns[];
extern const size_t RealModeWindowStoreRunCount;
extern const uint32_t RealModeWindowReadWriteRuns[];
extern const size_t RealModeWindowReadWriteRunCount;
extern const uint32_t RealModeWindowRowsRuns[];
extern const size_t RealModeWindowRowsRunCount;

}  // namespace sis::host
