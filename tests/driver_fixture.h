// A booted PC with the driver loaded and the handshake done; tests state their
// cases as entry calls and the pixels or values they expect.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/frame/entry_table.h"
#include "host/host.h"

namespace sis::test {

inline int SlotOf(std::string_view name) {
  for (const auto& e : driver::EntryTable)
    if (name == e.name) return e.slot;
  ADD_FAILURE() << "no entry named " << name;
  return -1;
}

// The engine the driver tests run on: native, or x86 when SIS_ENGINE=x86 (CTest
// runs the whole suite once each way).
inline host::EngineKind TestEngine() {
  const char* e = std::getenv("SIS_ENGINE");
  return e != nullptr && std::string_view(e) == "x86" ? host::EngineKind::X86 : host::EngineKind::Native;
}

struct OpenResult {
  uint16_t ax = 0;
  uint8_t status = 0;
  uint16_t band = 0;
};

class DriverTest : public ::testing::Test {
 protected:
  DriverTest() { host.driverInit(host::Host::DefaultSignature); }

  // Calls an entry by name with its argument words in push order; each value
  // is passed as its low 16 bits.
  host::CallResult call(std::string_view name, std::initializer_list<long> words = {}) {
    std::vector<uint16_t> w;
    for (long v : words) w.push_back(static_cast<uint16_t>(v));
    return host.call(SlotOf(name), w);
  }

  // An entry whose leading arguments are dwords (pushed high word first)
  // followed by plain words, as the world entries take them.
  void worldCall(std::string_view name, std::initializer_list<int32_t> dwords,
                 std::initializer_list<uint16_t> words = {}) {
    std::vector<uint16_t> w;
    for (int32_t v : dwords) {
      w.push_back(static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16));
      w.push_back(static_cast<uint16_t>(v));
    }
    for (uint16_t v : words) w.push_back(v);
    host.call(SlotOf(name), w);
  }

  // OpenGraphics or AllocateResources with host words for the band segment
  // (set to 0 first) and the StatusByte (set to 0xEE first).
  OpenResult open(uint16_t maxScale = 1, std::string_view entry = "OpenGraphics") {
    host.resetScratch();
    FarPtr band = host.alloc(2), status = host.alloc(2);
    host.write16(band, 0);
    host.write16(status, 0x00EE);
    auto r = call(entry, {band.segment, band.offset, maxScale, status.segment, status.offset});
    return OpenResult{r.ax, host.read8(status), host.read16(band)};
  }

  // A window over the whole screen at scale 1 and origin (0, 0), in colour 15.
  void openFullScreen() {
    open();
    call("SetClipWindow", {0, 0, 1279, 1023});
    call("SetOrigin", {0, 0});
  }

  uint8_t pixel(int x, int y) { return host.pc().adapter().pixel(x, y); }

  // Every non-zero screen pixel as (x, y).
  std::set<std::pair<int, int>> lit() {
    std::vector<uint8_t> screen;
    host.pc().adapter().screen(screen);
    std::set<std::pair<int, int>> out;
    for (size_t i = 0; i < screen.size(); ++i)
      if (screen[i] != 0) out.insert({static_cast<int>(i % 1280), static_cast<int>(i / 1280)});
    return out;
  }

  size_t count(uint8_t value) {
    std::vector<uint8_t> screen;
    host.pc().adapter().screen(screen);
    size_t n = 0;
    for (uint8_t v : screen) n += v == value;
    return n;
  }

  driver::DriverState state() { return host.state(); }

  host::Host host{TestEngine()};
};

}  // namespace sis::test
