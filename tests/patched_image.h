// The driver image with a few bytes of one entry's stub replaced: small
// programs of the tests' own, called through the image's real entry.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/frame/entry_table.h"
#include "host/image.h"

namespace sis::test {

inline std::vector<uint8_t> PatchedImage(int slot, std::vector<uint8_t> code) {
  std::string error;
  auto mz = host::ReadMz(host::DriverImage(), &error);
  EXPECT_TRUE(mz) << error;
  std::copy(code.begin(), code.end(), mz->load.begin() + driver::EntryStubOffset(slot));
  return host::WriteMz(*mz);
}

}  // namespace sis::test
