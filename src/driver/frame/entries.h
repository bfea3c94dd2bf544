// Reaching the entries by slot: each slot's routine reads its arguments from
// the caller's stack by the far-call convention (last argument nearest the
// return address) and hands back its result as AX, AL or DX:AX.
#pragma once

#include <cstdint>

#include "driver/driver.h"
#include "driver/frame/entry_table.h"

namespace sis::driver {

struct EntryResult {
  bool built = false;  // false for a slot whose routine this build does not have yet
  uint16_t ax = 0;
  uint16_t dx = 0;
};

using EntryRoutine = EntryResult (*)(Driver&, FarPtr);

// args: the address of the argument word nearest the return address.
EntryResult CallEntry(Driver& d, uint8_t slotNumber, FarPtr args);
bool EntryBuilt(uint8_t slotNumber);

}  // namespace sis::driver
