// The `state` line of a host script: the drawing state as one line of JSON.
#pragma once

#include <string>

#include "driver/driver.h"

namespace sis::host {

// The JSON object for the driver's state, keys in their fixed order. Keys may be
// added at the end; none is ever removed or renamed, since scripts' expected
// output depends on them.
std::string StateJson(const driver::DriverState& s);

}  // namespace sis::host
