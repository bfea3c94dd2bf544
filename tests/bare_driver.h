// A driver bound to an emulated PC in mode 0x39, with no image and no host:
// for routines below the entries, called directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "driver/hw/registers.h"
#include "platform/pc.h"

namespace sis::test {

// Every non-zero screen pixel as (x, y).
inline std::set<std::pair<int, int>> LitPixels(const platform::Pc& pc) {
  std::vector<uint8_t> screen;
  pc.adapter().screen(screen);
  std::set<std::pair<int, int>> out;
  for (size_t i = 0; i < screen.size(); ++i)
    if (screen[i] != 0) out.insert({static_cast<int>(i % 1280), static_cast<int>(i / 1280)});
  return out;
}

class BareDriverTest : public ::testing::Test {
 protected:
  BareDriverTest() {
    Regs r;
    r.ax = driver::bios::DriverMode;
    pc.int10(r);
    d.m = Machine(pc, 0x1000, 0x1100);
    d.s.ClipWindow = driver::Rect16{0, 0, 1279, 1023};
  }

  std::set<std::pair<int, int>> lit() const { return LitPixels(pc); }

  platform::Pc pc;
  driver::Driver d;
};

}  // namespace sis::test
