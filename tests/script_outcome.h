// What a host script gives on one host: its output, exit status, screen and
// band buffer, and the comparison of two such runs that the engine tests make.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/script.h"

namespace sis::test {

struct Outcome {
  std::string out, err;
  int exitCode = 0;
  std::vector<uint8_t> screen, band;
};

inline Outcome Play(host::Host& h, const std::string& text, const std::string& name) {
  std::ostringstream out, err;
  Outcome r;
  r.exitCode = host::RunScriptText(h, text, name, out, err).exitCode;
  r.out = out.str();
  r.err = err.str();
  h.pc().adapter().screen(r.screen);
  uint16_t band = h.state().BandBuffer.segment;
  if (band != 0)
    for (uint16_t i = 0; i < 16384; ++i) r.band.push_back(h.read8(FarPtr{i, band}));
  return r;
}

// The run `got` printed, exited and drew exactly as `want`.
inline void ExpectSameRun(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.exitCode, want.exitCode) << got.err;
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.err, want.err);
  EXPECT_TRUE(got.screen == want.screen) << "the screens differ";
  EXPECT_TRUE(got.band == want.band) << "the band buffers differ";
}

}  // namespace sis::test
