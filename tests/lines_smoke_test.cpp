/*
 * Draws one line that crosses a clip window through the driver's entries and checks the clipped
 * end, the unclipped position and the pixels.
 */
#include "driver_fixture.h"

namespace sis::test {
namespace {

TEST_F(DriverTest, ClippedLineFromTheExample) {
  open();
  call("SetClipWindow", {0, 0, 9, 9});
  call("Line", {0, 0, 20, 10});
  auto s = state();
  EXPECT_EQ(s.CurrentPosition.x, 20);
  EXPECT_EQ(s.ClipEndpoints[0], 9);
  EXPECT_EQ(s.ClipEndpoints[1], 5);
  EXPECT_EQ(pixel(0, 0), 15);
  EXPECT_EQ(pixel(9, 5), 15);
  EXPECT_EQ(pixel(10, 5), 0);
}

}  // namespace
}  // namespace sis::test
