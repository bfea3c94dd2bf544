// What a host script gives on one host: its output, exit status, screen and
// band buffer, and the comparison of two such runs that the engine tests make.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// Every host script of tests/scripts and examples, in order, and a file's text.
inline std::vector<std::filesystem::path> Scripts() {
  std::vector<std::filesystem::path> out;
  for (const char* dir : {"tests/scripts", "examples"})
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::path(SIS_SOURCE_DIR) / dir))
      if (e.path().extension() == ".host") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string ScriptText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
