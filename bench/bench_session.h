// What every benchmark starts from: the driver loaded, graphics mode open and
// a clip window over the whole screen at scale 1, origin (0, 0), and entries
// called by name or slot with their words in push order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "driver/frame/entry_table.h"
#include "host/host.h"

namespace sis::bench {

inline int SlotOf(std::string_view name) {
  for (const auto& e : driver::EntryTable)
    if (name == e.name) return e.slot;
  return -1;
}

class Session {
 public:
  explicit Session(host::EngineKind engine, uint16_t maxScale = 1) : host(engine) {
    host.driverInit();
    host.resetScratch();
    FarPtr band = host.alloc(2), status = host.alloc(2);
    call(SlotOf("OpenGraphics"), {band.segment, band.offset, maxScale, status.segment, status.offset});
    call(SlotOf("SetClipWindow"), {0, 0, 1279, 1023});
    call(SlotOf("SetOrigin"), {0, 0});
  }

  void call(int slot, std::initializer_list<long> words) {
    buffer.clear();
    for (long v : words) buffer.push_back(static_cast<uint16_t>(v));
    host.call(slot, buffer);
  }
  void call(std::string_view name, std::initializer_list<long> words) { call(SlotOf(name), words); }

  host::Host host;
  std::vector<uint16_t> buffer;
};

}  // namespace sis::bench
