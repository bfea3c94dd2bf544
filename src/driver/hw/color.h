// The colour state and the three drawing modes.
#pragma once

#include <cstdint>

#include "driver/driver.h"

namespace sis::driver {

void SetColor(Driver& d, uint8_t color);
uint8_t GetColor(Driver& d);
void SetHighlightMode(Driver& d);
void SetNormalMode(Driver& d);
void SetXorMode(Driver& d);

}  // namespace sis::driver
