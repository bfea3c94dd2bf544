/*
 * Initialises the driver through a fresh host and expects interface level 13.
 */
#include <gtest/gtest.h>

#include "host/host.h"

TEST(Smoke, Boots) {
  sis::host::Host h;
  auto r = h.driverInit(0xA55A);
  EXPECT_EQ(r.interfaceLevel, 13);
}
